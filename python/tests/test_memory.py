import os

import pytest

import demomend
from conftest import BENCH_DEMO, run

PAGE = os.sysconf("SC_PAGE_SIZE")
MiB = 1 << 20


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


@pytest.mark.skipif(not BENCH_DEMO, reason="the benchmarks are not built")
def test_reading_a_large_demo_holds_memory_flat(tmp_path):
    path = tmp_path / "large.dem"
    run(BENCH_DEMO, "entity_heavy", path, 6)
    # Records are let go as they come; their count and size say what holding
    # them would take.
    start = peak = None
    records = size = 0
    for record in demomend.read(path):
        records += 1
        size += len(record.get("props", ()))
        if records == 2000:
            start = peak = rss()
        elif records % 2000 == 0:
            peak = max(peak, rss())
    assert records > 100_000 and size > 1_000_000
    # Held, they would take some 300 MiB; the pass's own
    # memory (the demo's bytes, its world) is there by the first records.
    assert peak - start < 24 * MiB, (start // MiB, peak // MiB)
