"""The examples a new user starts from run, on generated data and on real CSV files."""
import os
import subprocess
import sys

import pytest

from conftest import make_ohlcv

EXAMPLES = os.path.join(os.path.dirname(__file__), os.pardir, "examples")
QUICKSTART = os.path.join(EXAMPLES, "quickstart.py")


def run_example(script, *args, cwd=None):
    return subprocess.run([sys.executable, os.path.abspath(os.path.join(EXAMPLES, script)), *args],
                          capture_output=True, text=True, timeout=120, cwd=cwd)


def run(*args):
    done = run_example("quickstart.py", *args)
    assert done.returncode == 0, done.stderr
    return done.stdout


def write_csv(path, header, rows):
    path.write_text("\n".join([",".join(header)] + [",".join(map(str, r)) for r in rows]) + "\n")
    return str(path)


def bars_as_rows(n, order, adj=None):
    bars = make_ohlcv(n)
    rows = []
    for i in range(n):
        cells = {"Date": f"2024-02-{i + 1:02d}", **{k.capitalize(): bars[k][i] for k in bars}}
        if adj is not None:
            cells["Adj Close"] = bars["close"][i] * adj
        rows.append([cells[k] for k in order])
    return rows, bars


def test_quickstart_on_generated_data():
    out = run()
    assert out.startswith("300 bars; last 10:")
    assert "SMA(20)" in out and "day 300" in out


def test_quickstart_on_a_csv(tmp_path):
    bars = make_ohlcv(60)
    path = tmp_path / "prices.csv"
    lines = ["date,open,high,low,close,volume"]
    for i in range(60):
        lines.append(f"2024-01-{i + 1:02d}," + ",".join(str(bars[k][i]) for k in ("open", "high", "low", "close", "volume")))
    path.write_text("\n".join(lines) + "\n")
    out = run(str(path))
    assert out.startswith("60 bars; last 10:")
    assert "2024-01-60" in out


def last_close(out):
    return float(out.splitlines()[-1].split()[1])


def test_quickstart_reads_columns_by_header_name_in_any_order_and_case(tmp_path):
    order = ["volume", "CLOSE", "Low", "date", "High", "open"]
    rows, bars = bars_as_rows(40, [k.capitalize() if k != "CLOSE" else "Close" for k in order])
    out = run(write_csv(tmp_path / "p.csv", order, rows))
    assert out.startswith("40 bars; last 10:")
    assert "2024-02-40" in out
    assert last_close(out) == pytest.approx(bars["close"][-1], abs=0.006)


@pytest.mark.parametrize("adjusted", [False, True])
def test_quickstart_ignores_adj_close_unless_asked(tmp_path, adjusted):
    # As DataFrame.to_csv() writes a frame indexed by date.
    header = ["Date", "Open", "High", "Low", "Close", "Adj Close", "Volume"]
    rows, bars = bars_as_rows(40, header, adj=0.5)
    path = write_csv(tmp_path / "p.csv", header, rows)
    out = run(path, "--adjusted") if adjusted else run(path)
    assert last_close(out) == pytest.approx(bars["close"][-1] * (0.5 if adjusted else 1), abs=0.006)


@pytest.mark.parametrize("header, cells, message", [
    (["date", "open", "high", "low", "close"], ["2024-01-02", 1, 2, 0.5, 1.5],
     "p.csv: no 'volume' column (the header reads: date, open, high, low, close)"),
    (["date", "open", "high", "low", "close", "volume"], ["2024-01-02", 1, 2, 0.5, "", 10],
     "p.csv: line 3, column 'close': empty cell"),
    (["Date", "Open", "High", "Low", "Close", "Volume"], ["2024-01-02", 1, "n/a", 0.5, 1.5, 10],
     "p.csv: line 3, column 'High': 'n/a' is not a number"),
    (["date", "open", "high", "low", "close", "volume"], ["2024-01-02", 1, 2, 0.5, 1.5],
     "p.csv: line 3: 5 cells, but the header has 6"),
])
def test_quickstart_reports_a_bad_file_in_one_line(tmp_path, header, cells, message):
    good = ["2024-01-01", 1, 2, 0.5, 1.5, 10][: len(header)]
    write_csv(tmp_path / "p.csv", header, [good, cells])
    done = run_example("quickstart.py", "p.csv", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == message + "\n"


def test_chart_example_writes_a_png(tmp_path):
    pytest.importorskip("matplotlib")
    out = tmp_path / "chart.png"
    done = run_example("chart.py", "--out", str(out), "--bars", "60")
    assert done.returncode == 0, done.stderr
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
