import re

import pytest

import demomend
from conftest import TOOL, run


@pytest.fixture
def broken(demos, tmp_path):
    """The every-kind demo cut off inside a command."""
    path = tmp_path / "cut.dem"
    path.write_bytes(demos["every_kind"].read_bytes()[:3000])
    return path


def test_a_broken_demo_raises_malformed_demo_where_the_tool_says(broken):
    records = []
    with pytest.raises(demomend.MalformedDemo) as raised:
        for record in demomend.read(broken):
            records.append(record)
    error = raised.value
    assert isinstance(error, ValueError)
    # The records before the broken command came first.
    assert records and records[0]["type"] == "header"

    tool = run(TOOL, "-q", "-i", broken, check=False)
    assert tool.returncode != 0
    where = re.search(r"while reading command (\d+) \([a-z_]+, tick (\d+)\) at byte (\d+)", tool.stdout + tool.stderr)
    assert where, tool.stdout + tool.stderr
    assert (error.command_index, error.tick, error.byte_offset) == tuple(int(g) for g in where.groups())
    assert str(error) in tool.stdout + tool.stderr
    assert error.position.startswith(where.group(0))
    assert error.message_kind is None and error.bit_offset is None


@pytest.mark.parametrize("call", [
    lambda path: list(demomend.read(path)),
    lambda path: demomend.frames(path),
    lambda path: demomend.repair(path, str(path) + ".out"),
])
def test_a_missing_file_or_a_folder_is_an_os_error(tmp_path, call):
    with pytest.raises(FileNotFoundError):
        call(tmp_path / "none.dem")
    with pytest.raises(IsADirectoryError):
        call(tmp_path)


@pytest.mark.parametrize("kinds, bad", [
    ("game_events", "game_events"),
    (["player", "Entity"], "Entity"),
    ("player,,entity", ""),
    ([], None),
])
def test_an_unknown_kind_is_a_value_error_naming_the_kinds(demos, kinds, bad):
    for call in (demomend.read, demomend.frames):
        with pytest.raises(ValueError) as raised:
            call(demos["sample"], kinds)
        message = str(raised.value)
        assert not isinstance(raised.value, demomend.MalformedDemo)
        for name in demomend.KINDS:
            assert name in message
        if bad:
            assert f"'{bad}'" in message


def test_a_kind_that_is_no_str_is_a_type_error(demos):
    with pytest.raises(TypeError):
        demomend.read(demos["sample"], ["player", 3])
