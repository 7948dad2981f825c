import re

import pytest

import demomend
from conftest import TOOL, demo, run


def cut(source, tmp_path, size):
    path = tmp_path / "cut.dem"
    path.write_bytes(source.read_bytes()[:size])
    return path


@pytest.mark.parametrize("name, salvage, verify", [
    ("sample", False, False),
    ("every_kind", False, True),
    ("bench", True, True),
])
def test_repair_writes_what_the_tool_writes(demos, export, tmp_path, name, salvage, verify):
    path = demo(demos, name)
    ours, theirs = tmp_path / "ours.dem", tmp_path / "theirs.dem"
    args = [TOOL, "-i", path, "-o", theirs] + (["-s"] if salvage else []) + (["--verify"] if verify else [])
    tool = run(*args, check=False)
    result = demomend.repair(path, ours, salvage=salvage, verify=verify)

    assert result["written"] == theirs.exists()
    if result["written"]:
        assert ours.read_bytes() == theirs.read_bytes()
    summary = export(path)[-1]
    assert result["repaired"] == summary["repaired"]
    assert result["added_baselines"] == summary["added_baselines"]
    assert not result["salvaged"] and result["failure"] is None
    if verify:
        counts = result["verify"]["packet_entities"]
        line = result["verify_report"][-1]
        assert line in tool.stdout
        assert f"svc_PacketEntities {counts['exact']} exact, {counts['same_values']} same values" in line
        assert counts["exact"] > 0
    else:
        assert result["verify"] is None


def test_a_demo_without_faults_is_not_written(demos, tmp_path):
    first, second = tmp_path / "first.dem", tmp_path / "second.dem"
    assert demomend.repair(demos["sample"], first)["repaired"]
    result = demomend.repair(first, second)
    assert not result["repaired"] and not result["written"] and not second.exists()


def test_salvage_cuts_a_broken_demo_as_the_tool_does(demos, tmp_path):
    # Cut inside the last packet, so that the packets before it are kept.
    whole = demos["every_kind"].read_bytes()
    broken = cut(demos["every_kind"], tmp_path, len(whole) - 68)
    with pytest.raises(demomend.MalformedDemo):
        demomend.repair(broken, tmp_path / "none.dem")
    assert not (tmp_path / "none.dem").exists()

    ours, theirs = tmp_path / "ours.dem", tmp_path / "theirs.dem"
    tool = run(TOOL, "-s", "-i", broken, "-o", theirs)
    result = demomend.repair(broken, ours, salvage=True)
    assert result["salvaged"] and result["written"]
    assert result["failure"] and result["failure"] in tool.stdout
    assert result["dropped_bytes"] > 0
    assert ours.read_bytes() == theirs.read_bytes()


def test_repair_prints_nothing_unless_asked(demos, tmp_path, capfd):
    demomend.repair(demos["sample"], tmp_path / "quiet.dem", verify=True)
    list(demomend.read(demos["sample"]))
    assert capfd.readouterr() == ("", "")
    demomend.repair(demos["sample"], tmp_path / "loud.dem", verify=True, verbose=True)
    out = capfd.readouterr().out
    assert re.search(r"Added missing static baseline \d+ at position \d+", out)
    assert "Verify:" in out and "Writing output demo" in out
