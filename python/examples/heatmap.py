"""heatmap.py DEMO OUT.png: where the players were over the demo (a 2-D
histogram of their entities' positions), each death marked where it happened."""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

import demomend

tables = demomend.frames(sys.argv[1], ["entity", "player", "game_event"])
players, entities, events = tables["player"], tables["entity"], tables["game_event"]
x = next(c for c in entities.columns if c.endswith("m_vecOrigin_x"))
y = x[:-1] + "y"
# A player's entity is the one after its "userinfo" entry; updates carry
# only what changed, so each row takes the entity's last position.
moves = entities[entities["index"].isin(players["index"] + 1)].sort_values("tick", kind="stable")
moves[[x, y]] = moves.groupby("index")[[x, y]].ffill()
moves = moves.dropna(subset=[x, y])
plt.hist2d(moves[x], moves[y], bins=48, cmin=1, cmap="viridis")
plt.colorbar(label="entity updates")
entity_of = dict(zip(players["user_id"], players["index"] + 1))
deaths = events[events["name"] == "player_death"] if len(events) else events
for _, death in deaths.iterrows():
    at = moves[(moves["index"] == entity_of.get(death["userid"])) & (moves["tick"] <= death["tick"])]
    if len(at):
        plt.plot(at[x].iloc[-1], at[y].iloc[-1], "rx", markersize=12, markeredgewidth=3)
plt.title("Player positions, deaths as x")
plt.savefig(sys.argv[2], dpi=72)
