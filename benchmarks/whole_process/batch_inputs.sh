#!/usr/bin/env bash
# batch_inputs.sh OUT [COUNT]: the end-to-end cases' scenarios and the fuzz corpus, cycled to
# COUNT (default 10000), as OUT/list (one file path a line, for xargs) and OUT/batch.jsonl
# (one scenario a line, for varno-sim -), so that a batch and single runs do the same work.
set -euo pipefail
out=$1 count=${2:-10000}
cd "$(dirname "$0")/../.."
mkdir -p "$out/scenarios"
python3 - "$out" "$count" <<'PY'
import glob, json, os, sys
out, count = sys.argv[1], int(sys.argv[2])
scenarios = [json.load(open(f))["scenario"] for f in sorted(glob.glob("tests/e2e/cases/*.json"))]
scenarios += [json.load(open(f)) for f in sorted(glob.glob("fuzz/corpus/scenario/*.json"))]
paths = []
for n, scenario in enumerate(scenarios):
    path = os.path.join(out, "scenarios", f"{n}.json")
    json.dump(scenario, open(path, "w"))
    paths.append(path)
with open(os.path.join(out, "list"), "w") as listing, open(os.path.join(out, "batch.jsonl"), "w") as lines:
    for n in range(count):
        listing.write(paths[n % len(paths)] + "\n")
        lines.write(json.dumps(scenarios[n % len(scenarios)]) + "\n")
PY
