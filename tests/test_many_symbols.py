"""The many-symbols example: every engine writes the table a plain loop gives."""
import importlib.util
import os
import subprocess
import sys

import pytest

pytest.importorskip("numpy")

EXAMPLE = os.path.join(os.path.dirname(__file__), os.pardir, "examples", "many_symbols.py")


def run(tmp_path, *args):
    out = tmp_path / f"table-{len(os.listdir(tmp_path))}.csv"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, EXAMPLE, "--symbols", "5", "--bars", "400", "--workers", "2",
                           "--quiet", "--out", str(out), *args], capture_output=True, text=True, timeout=300,
                          env=env)
    assert done.returncode == 0, done.stderr
    assert "5 symbols, 2000 bars in" in done.stdout
    return out.read_text()


def plain_loop(all_bars):
    """The same bundle computed here, symbol after symbol."""
    found = importlib.util.spec_from_file_location("many_symbols", EXAMPLE)
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return [mod.compute(("gen", f"SYM{i:04d}", (i, 400)), all_bars=all_bars) for i in range(5)]


@pytest.mark.parametrize("engine", ["process", "dask"])
def test_engines_write_the_plain_loop_table(tmp_path, engine):
    if engine == "dask":
        pytest.importorskip("dask.distributed")
    for flags, all_bars in (((), False), (("--all-bars",), True)):
        text = run(tmp_path, "--engine", engine, *flags)
        lines = text.splitlines()
        expect = plain_loop(all_bars)
        assert lines[0].split(",")[:4] == ["symbol", "bar", "sma_20", "ema_50"]
        rows = [f"{name},{first + i}," + ",".join(repr(float(x)) for x in row)
                for name, _, first, table in expect for i, row in enumerate(table)]
        assert lines[1:] == rows
        assert len(rows) == (5 * 400 if all_bars else 5)


def test_a_directory_of_csv_files(tmp_path):
    import numpy as np
    d = tmp_path / "prices"
    d.mkdir()
    rng = np.random.default_rng(5)
    for sym in ("AAA", "BBB"):
        c = 50 + np.cumsum(rng.normal(0, 1, 120))
        lines = ["date,open,high,low,close,volume"] + [
            f"2024-{i // 28 + 1:02d}-{i % 28 + 1:02d},{x},{x + 1},{x - 1},{x},{1000 + i}" for i, x in enumerate(c)]
        (d / f"{sym}.csv").write_text("\n".join(lines) + "\n")
    out = tmp_path / "t.csv"
    done = subprocess.run([sys.executable, EXAMPLE, "--csv-dir", str(d), "--engine", "loop", "--quiet", "--out",
                           str(out)], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    rows = out.read_text().splitlines()
    assert [r.split(",")[:2] for r in rows[1:]] == [["AAA", "119"], ["BBB", "119"]]
