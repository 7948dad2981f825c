import math
import subprocess
import sys

import pytest

import demomend

# The columns of each kind's frame for the every-kind demo: the keys of its
# records, with the properties' and the game event keys' own columns in
# place of props and keys (vectors by component, the XY kind without _z).
COLUMNS = {
    "header": ["type", "stamp", "demo_protocol", "network_protocol", "server", "client", "map", "game_folder",
               "playback_time", "ticks", "frames", "signon_length"],
    "server_info": ["type", "tick", "protocol", "server_count", "hltv", "dedicated", "client_crc", "max_classes",
                    "raw_block", "player_slot", "max_clients", "tick_interval", "platform", "game_folder", "map",
                    "sky", "hostname", "unknown"],
    "classes": ["type", "tick", "classes"],
    "player": ["type", "tick", "index", "user_id", "name", "guid", "friends_id", "friends_name", "fake_player",
               "hltv", "newer_flag", "custom_files", "files_downloaded"],
    "game_event": ["type", "tick", "name", "id", "attacker", "headshot", "userid", "weapon", "reason", "score",
                   "time", "winner"],
    "entity": ["type", "tick", "index", "class", "serial", "action", "DT_BaseEntity.m_flSimulationTime",
               "DT_Player.m_iHealth", "DT_BaseEntity.m_nModelIndex", "DT_BaseEntity.m_iTeamNum",
               "DT_BaseEntity.m_vecOrigin_x", "DT_BaseEntity.m_vecOrigin_y", "DT_BaseEntity.m_vecOrigin_z",
               "DT_BaseEntity.m_iName", "DT_Local.m_nTickBase", "DT_Local.m_flFallVelocity",
               "DT_Local.m_vecViewOffset_x", "DT_Local.m_vecViewOffset_y", "DT_Local.m_vecViewOffset_z",
               "DT_Local.m_flNormal", "DT_BaseEntity.m_vecVelocity_x", "DT_BaseEntity.m_vecVelocity_y",
               "DT_Player.m_iAmmo", "DT_Player.m_vecAngles_x", "DT_Player.m_vecAngles_y", "DT_Player.m_vecAngles_z",
               "DT_Player.m_flCoordLow", "DT_Player.m_flCoordInt", "DT_BaseEntity.m_flElasticity"],
    "temp_entity": ["type", "tick", "class", "delay", "DT_TEEffect.m_vecPos_x", "DT_TEEffect.m_vecPos_y",
                    "DT_TEEffect.m_vecPos_z", "DT_TEEffect.m_nType", "DT_TEEffect.m_vecNormal_x",
                    "DT_TEEffect.m_vecNormal_y", "DT_TEEffect.m_vecNormal_z", "DT_BaseEntity.m_flSimulationTime",
                    "DT_BaseEntity.m_vecVelocity_x", "DT_BaseEntity.m_vecVelocity_y", "DT_BaseEntity.m_nModelIndex",
                    "DT_BaseEntity.m_iTeamNum", "DT_BaseEntity.m_vecOrigin_x", "DT_BaseEntity.m_vecOrigin_y",
                    "DT_BaseEntity.m_vecOrigin_z", "DT_BaseEntity.m_flElasticity", "DT_BaseEntity.m_iName"],
    "string_table_entry": ["type", "tick", "table", "index", "name", "user_data_bits"],
    "summary": ["type", "counts", "repaired", "added_baselines"],
}


@pytest.fixture(scope="module")
def tables(demos):
    return demomend.frames(demos["every_kind"])


@pytest.mark.parametrize("kind", sorted(COLUMNS))
def test_each_kind_has_its_columns(tables, kind):
    assert list(tables[kind].columns) == COLUMNS[kind]


def same(cell, value):
    if isinstance(value, float) and math.isnan(value):
        return isinstance(cell, float) and math.isnan(cell)
    return cell == value


@pytest.mark.parametrize("kind, nested", [("entity", "props"), ("temp_entity", "props"), ("game_event", "keys")])
def test_rows_hold_the_values_of_the_records(demos, tables, kind, nested):
    records = list(demomend.read(demos["every_kind"], kind))
    frame = tables[kind]
    assert len(frame) == len(records)
    for row, record in zip(frame.to_dict("records"), records):
        members = record.pop(nested, {})
        for key, value in record.items():
            assert same(row[key], value), key
        for key, value in members.items():
            if f"{key}_x" in row:
                assert [row[f"{key}{c}"] for c in ("_x", "_y", "_z")[:len(value)]] == value, key
            else:
                assert same(row[key], value), key
        # What a record leaves out is missing in its row.
        given = set(record) | {k for m in members for k in (m, f"{m}_x", f"{m}_y", f"{m}_z")}
        for column in set(row) - given:
            assert row[column] is None or (isinstance(row[column], float) and math.isnan(row[column])), column


def test_a_member_named_like_a_key_of_the_record_keeps_its_container_in_front():
    line = '{"type":"game_event","tick":5,"name":"kill","id":1,"keys":{"name":"Bob","tick":6,"weapon":"knife"}}'
    assert demomend._record_of_line(line, True) == {
        "type": "game_event", "tick": 5, "name": "kill", "id": 1, "keys.name": "Bob", "keys.tick": 6,
        "weapon": "knife"}


def test_deaths_have_their_columns_and_kinds_asked_for_have_frames(demos):
    tables = demomend.frames(demos["every_kind"], ["game_event", "player"])
    assert sorted(tables) == ["game_event", "player"]
    deaths = tables["game_event"].query("name == 'player_death'")
    assert deaths[["attacker", "userid", "weapon"]].values.tolist() == [[-3, 2, "knife"]]
    empty = demomend.frames(demos["sample"], "game_event")
    assert list(empty) == ["game_event"] and empty["game_event"].empty


def test_chat_lines_have_a_row_each(demos, export):
    chat = demomend.frames(demos["match"], "chat")["chat"]
    lines = [r for r in export(demos["match"], "chat") if r["type"] == "chat"]
    assert len(lines) > 1
    assert chat.to_dict("records") == lines


def test_pandas_is_imported_by_frames_only(demos):
    script = f"""
import sys, demomend
list(demomend.read({str(demos['sample'])!r}))
assert 'pandas' not in sys.modules
demomend.frames({str(demos['sample'])!r}, 'player')
assert 'pandas' in sys.modules
"""
    subprocess.run([sys.executable, "-c", script], check=True)
