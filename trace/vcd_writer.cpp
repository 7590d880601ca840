/*
 * Turns declared signals and their changes into value change dump text, passed piece by piece to
 * the output. Declaring only stores a signal; start then writes the header, the definitions and a
 * first value for each, so signals must all be declared before it. After that, a change that
 * differs from the stored value goes out behind a time mark when the tick has advanced. The last
 * tick written is shared by start, change and finish, which keeps the marks rising.
 */
#include "trace/vcd_writer.h"

#include <algorithm>

#include "trace/real_text.h"

namespace varno::trace {

namespace {

// Identifier codes are the printable characters from '!' to '~', in as many places as needed.
constexpr char firstCode = '!';
constexpr int codeBase = '~' - '!' + 1;
constexpr std::string_view topScope = "varno";

// The lowest place comes first, and the do loop gives index 0 a character too: 0 is "!", 93 is
// "~", and 94 leaves remainder 0 and quotient 1, giving "!" followed by a double quote.
std::string identifierCode(std::size_t index) {
  std::string code;
  do {
    code += static_cast<char>(firstCode + index % codeBase);
    index /= codeBase;
  } while (index > 0);
  return code;
}

}  // namespace

VcdWriter::SignalId VcdWriter::declare(std::string_view scope, std::string_view name, Kind kind,
                                       double initial) {
  // The size is read before the new element is added, so the code is built from the same index
  // that is returned as the id.
  signals_.push_back(Signal{.scope = std::string(scope),
                            .name = std::string(name),
                            .kind = kind,
                            .value = initial,
                            .code = identifierCode(signals_.size())});
  return static_cast<SignalId>(signals_.size() - 1);
}

void VcdWriter::start(Nanoseconds at, const TraceHeader& header) {
  if (!header.date.empty()) {
    out_.write("$date " + header.date + " $end\n");
  }
  out_.write("$version " + header.version + " $end\n");
  for (const std::string& text : header.comments) {
    out_.write("$comment\n" + text + "\n$end\n");
  }
  out_.write("$timescale " + std::to_string(tick) + " ns $end\n");
  out_.write("$scope module " + std::string(topScope) + " $end\n");
  // Signals of one scope are declared together, the scopes in the order they first appear.
  std::vector<std::string> scopes;
  for (const Signal& signal : signals_) {
    if (std::find(scopes.begin(), scopes.end(), signal.scope) == scopes.end()) {
      scopes.push_back(signal.scope);
    }
  }
  for (const std::string& scope : scopes) {
    out_.write("$scope module " + scope + " $end\n");
    for (const Signal& signal : signals_) {
      if (signal.scope == scope) {
        out_.write(signal.kind == Kind::wire ? "$var wire 1 " : "$var real 64 ");
        out_.write(signal.code + " " + signal.name + " $end\n");
      }
    }
    out_.write("$upscope $end\n");
  }
  out_.write("$upscope $end\n$enddefinitions $end\n");
  lastTick_ = at / tick;
  out_.write("#" + std::to_string(lastTick_) + "\n$dumpvars\n");
  for (const Signal& signal : signals_) {
    writeValue(signal);
  }
  out_.write("$end\n");
  started_ = true;
}

void VcdWriter::change(Nanoseconds at, SignalId id, double value) {
  Signal& signal = signals_[id];
  if (signal.value == value) {
    return;
  }
  signal.value = value;
  if (!started_) {
    return;  // the initial value
  }
  writeTime(at);
  writeValue(signal);
  ++changesWritten_;
}

void VcdWriter::finish(Nanoseconds at) {
  writeTime(at);
}

void VcdWriter::writeTime(Nanoseconds at) {
  // Division rounds down, so 250 ns is tick 2. Changes within one tick, or dated earlier, share
  // the mark already written.
  const std::uint64_t ticks = at / tick;
  if (ticks > lastTick_) {
    lastTick_ = ticks;
    out_.write("#" + std::to_string(ticks) + "\n");
  }
}

void VcdWriter::writeValue(const Signal& signal) {
  if (signal.kind == Kind::wire) {
    // A wire's value and code are joined without a space, while a real needs one between them.
    out_.write((signal.value != 0 ? "1" : "0") + signal.code + "\n");
  } else {
    out_.write("r" + realText(signal.value) + " " + signal.code + "\n");
  }
}

}  // namespace varno::trace
