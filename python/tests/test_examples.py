import os
import subprocess
import sys

EXAMPLES = os.environ.get("DEMOMEND_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "examples"))


def test_heatmap_draws_the_positions_of_the_players(demos, tmp_path):
    out = tmp_path / "heatmap.png"
    subprocess.run([sys.executable, os.path.join(EXAMPLES, "heatmap.py"), demos["walk"], out], check=True)
    import matplotlib.image
    image = matplotlib.image.imread(out)
    assert image.shape[0] > 100 and image.shape[1] > 100
    # The death's mark is the only red: the histogram's colours have none.
    red = (image[:, :, 0] > 0.9) & (image[:, :, 1] < 0.2) & (image[:, :, 2] < 0.2)
    assert red.any()
