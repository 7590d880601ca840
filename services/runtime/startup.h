#pragma once
// The start-up of the services, before the utility's first statement.

namespace varno {

struct Services;

// DOS version check, the divide, overflow and critical-error handlers, the console facts of
// the standard handles, DOS's break checking off, then each service's own start-up.
void startServices(Services& services);

}  // namespace varno
