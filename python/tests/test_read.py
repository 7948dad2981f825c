import json
import math

import pytest

import demomend
from conftest import demo


@pytest.mark.parametrize(
    "name, kinds, export_kinds",
    [
        ("every_kind", None, None),
        ("sample", None, None),
        ("bench", None, None),
        ("every_kind", "game_event,player", "game_event,player"),
        ("every_kind", ["entity", "temp_entity"], "entity,temp_entity"),
        ("bench", ("string_table_entry",), "string_table_entry"),
        ("every_kind", "summary", "summary"),
        ("match", None, None),
        ("match", "chat,user_message,game_event", "chat,user_message,game_event"),
    ],
)
def test_records_are_the_export_lines(demos, export, name, kinds, export_kinds):
    path = demo(demos, name)
    assert list(demomend.read(path, kinds)) == export(path, export_kinds)


def test_records_come_one_at_a_time_and_a_read_can_stop_early(demos):
    records = demomend.read(demos["every_kind"])
    assert next(records)["type"] == "header"
    records.close()
    with pytest.raises(StopIteration):
        next(records)
    with demomend.read(str(demos["every_kind"]), ["player"]) as players:
        assert [p["name"] for p in players][:2] == ["Alice", "Bob"]


def test_one_thread_at_a_time_steps_a_read(demos):
    import threading
    records = demomend.read(demos["bench"] if "bench" in demos else demos["walk"])
    errors, counts = [], []

    def drain():
        n = 0
        try:
            for _ in records:
                n += 1
        except ValueError as error:
            errors.append(str(error))
        counts.append(n)

    threads = [threading.Thread(target=drain) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # Every record went to one thread or another, none twice; a thread that
    # came while another stepped was told so.
    assert sum(counts) == len(list(demomend.read(demos["bench"] if "bench" in demos else demos["walk"])))
    assert all("another thread" in error for error in errors)


# Lines as the export writes them, against what json.loads makes of them.
LINES = [
    # Integers beyond 2**53 are strings; those up to it numbers, 64-bit ones too.
    r'{"type":"summary","big":"9007199254740993","exact":9007199254740992,"neg":-9007199254740992}',
    r'{"u64":18446744073709551615,"i64":-9223372036854775808,"zero":0}',
    # Floats in their shortest form read as the nearest double; NaN and the
    # infinities are strings.
    r'{"f":[0.1,-0.0,1e+20,3.4028235e+38,1e-45,46995.625,-299.97095],"n":"NaN","i":"Infinity","m":"-Infinity"}',
    # Text: escapes of bytes that were not UTF-8, characters beyond the BMP,
    # control characters and quotes.
    r'{"name":"\u00ff\u00fe ok","emoji":"\ud83d\ude00","ctl":"a\tb\n\u0001\"\\/","empty":""}',
    r'{"nested":{"a":[[],{},[1,[2,{"b":null}]]],"t":true,"f":false}}',
]


@pytest.mark.parametrize("line", LINES)
def test_values_of_a_line_are_those_of_json(line):
    record = demomend._record_of_line(line)
    assert record == json.loads(line)
    assert json.dumps(record) == json.dumps(json.loads(line))


def test_negative_zero_keeps_its_sign():
    value = demomend._record_of_line('{"f":-0.0}')["f"]
    assert value == 0 and math.copysign(1, value) == -1


@pytest.mark.parametrize("line", ['{"a":1', '{"a":}', "", '{"a":1}x'])
def test_a_broken_line_is_a_value_error(line):
    with pytest.raises(ValueError):
        demomend._record_of_line(line)
