"""What the camera benchmarks share: where to pin, and how to sum up rounds."""
import math
import os
import time


def percentile(values, p):
    """The nearest-rank percentile: of 5 rounds, p99 is the slowest."""
    values = sorted(values)
    return values[max(0, min(len(values) - 1, int(math.ceil(p * len(values))) - 1))]


def quiet_cores(count, seconds=1.0):
    """The `count` cores of ours that were least busy over `seconds`, quietest
    first: on a shared machine other benchmarks pin to the last cores too."""
    def busy():
        with open("/proc/stat") as stat:
            rows = [line.split() for line in stat if line.startswith("cpu") and line[3].isdigit()]
        # user, nice, system, irq, softirq, steal against idle and iowait
        return {int(r[0][3:]): (sum(int(v) for i, v in enumerate(r[1:9]) if i not in (3, 4)),
                                sum(int(v) for v in r[1:9])) for r in rows}
    ours = sorted(os.sched_getaffinity(0))
    before = busy()
    time.sleep(seconds)
    after = busy()
    load = {c: (after[c][0] - before[c][0]) / max(1, after[c][1] - before[c][1]) for c in ours if c in after}
    return sorted(load, key=lambda c: (load[c], -c))[:count] or ours[-count:]


def pin(pid, cores):
    """Every thread of `pid` on `cores`."""
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(task), cores)
        except OSError:
            pass
