"""Demos for the tests, built with the project's own writers, and the tool's
export of them to compare with. The build passes the programs' paths in the
environment (python/CMakeLists.txt)."""

import json
import os
import subprocess

import pytest

TOOL = os.environ.get("DEMOMEND_TOOL")
SAMPLE = os.environ.get("DEMOMEND_SAMPLE")
TEST_DEMOS = os.environ.get("DEMOMEND_TEST_DEMOS")
MATCH_DEMO = os.environ.get("DEMOMEND_MATCH_DEMO")
BENCH_DEMO = os.environ.get("DEMOMEND_BENCH_DEMO")


def run(*args, check=True):
    return subprocess.run([str(a) for a in args], check=check, capture_output=True, text=True)


@pytest.fixture(scope="session")
def demos(tmp_path_factory):
    """Paths of built demos by name: sample (lacks two static baselines),
    every_kind (something of every kind of record), match (a short match
    with deaths and chat), walk (three players walking and dying), bench (a small demo of
    the benchmark's real-shaped kind)."""
    folder = tmp_path_factory.mktemp("demos")
    paths = {}
    paths["sample"] = folder / "sample.dem"
    run(SAMPLE, paths["sample"])
    paths["every_kind"] = folder / "every_kind.dem"
    run(TEST_DEMOS, "every_kind", paths["every_kind"])
    paths["match"] = folder / "match.dem"
    run(MATCH_DEMO, paths["match"])
    paths["walk"] = folder / "walk.dem"
    run(TEST_DEMOS, "walk", paths["walk"])
    if BENCH_DEMO:
        paths["bench"] = folder / "bench.dem"
        run(BENCH_DEMO, "real_shaped", paths["bench"], 1)
    return paths


def demo(demos, name):
    if name not in demos:
        pytest.skip(f"no {name} demo in this build (the benchmarks are not built)")
    return demos[name]


@pytest.fixture(scope="session")
def export(tmp_path_factory):
    """The tool's export of a demo as parsed lines: export(path, kinds=None)."""
    folder = tmp_path_factory.mktemp("exports")
    made = {}

    def lines(path, kinds=None):
        key = (str(path), kinds)
        if key not in made:
            out = folder / f"{len(made)}.jsonl"
            args = [TOOL, "-q", "-i", path, "-e", out]
            if kinds:
                args += ["--export-only", kinds]
            run(*args, check=False)
            with open(out, encoding="ascii") as file:
                made[key] = [json.loads(line) for line in file]
        return made[key]

    return lines
