"""The decoded game of a demo recording, as records and as pandas tables.

    import demomend
    for record in demomend.read("match.dem", kinds=["game_event"]):
        ...
    tables = demomend.frames("match.dem", kinds=["game_event", "player"])
    deaths = tables["game_event"].query("name == 'player_death'")

Records are the lines of the tool's JSON Lines export (`demomend --export`),
as dicts; KINDS names their kinds.
"""

from ._demomend import KINDS, MalformedDemo, Records, read, repair
from ._demomend import _DEFAULT_KINDS, _record_of_line, _records

__all__ = ["KINDS", "MalformedDemo", "Records", "frames", "read", "repair"]


def frames(path, kinds=None):
    """Returns a dict of pandas DataFrames, one per kind, one row per record.

    A column per key of the records; an entity's or temp entity's properties
    and a game event's keys have a column each instead of the nested dict (a
    vector property one per component: name_x, name_y and name_z), named as
    in the record, or "props.name" and "keys.name" where the record holds
    that name already. A property a record leaves out is missing (NaN) in
    its row. Values are those of read(). Every kind asked for has a frame,
    an empty one where the demo holds none of it.
    """
    import pandas

    rows = {}
    for record in _records(path, kinds, True):
        rows.setdefault(record["type"], []).append(record)
    if kinds is None:
        selected = set(_DEFAULT_KINDS)
    elif isinstance(kinds, str):
        selected = set(kinds.split(","))
    else:
        selected = set(kinds)
    return {kind: pandas.DataFrame(rows.get(kind, [])) for kind in sorted(selected | set(rows), key=_kind_order)}


def _kind_order(kind):
    return KINDS.index(kind) if kind in KINDS else len(KINDS)
