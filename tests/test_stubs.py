"""The committed stubs and reference are what the generator writes from this build, and they type-check."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import vorn_library as vl

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import gen_stubs  # noqa: E402

REGENERATE = "PYTHONPATH=<build dir> python tools/gen_stubs.py"


def test_committed_stubs_and_reference_are_current():
    first = gen_stubs.render()
    assert gen_stubs.render() == first  # deterministic
    for path, text in first.items():
        committed = path.read_text(encoding="utf-8") if path.exists() else None
        assert committed == text, f"{path.relative_to(ROOT)} differs from the bindings: run {REGENERATE} and commit"


def test_private_registry_view_is_not_public():
    assert "_bindings" not in vl.__all__
    info = vl._bindings()["py_t3"]
    assert info["result"] == "list[float]"
    assert [p[:4] for p in info["params"]] == [
        ("values", "Series", False, False), ("period", "int", False, True), ("vfactor", "float", False, True),
    ]
    assert [p[4] for p in info["params"]] == [..., 5, 0.7]


@pytest.fixture(scope="module")
def stub_dir(tmp_path_factory):
    """The stub as a plain module stub, where MYPYPATH finds it."""
    pytest.importorskip("mypy")
    d = tmp_path_factory.mktemp("stubs")
    shutil.copy(gen_stubs.STUB, d / "vorn_library.pyi")
    return d


def run_mypy(args, stub_dir, tmp_path):
    env = {**os.environ, "MYPYPATH": str(stub_dir), "MYPY_CACHE_DIR": str(tmp_path / "cache"),
           "PYTHONPATH": os.pathsep.join([str(Path(vl.__file__).parent), os.environ.get("PYTHONPATH", "")])}
    return subprocess.run([sys.executable, "-m", *args], cwd=tmp_path, env=env, capture_output=True, text=True)


def test_stubs_match_the_runtime_module(stub_dir, tmp_path):
    # Signature lines are descriptive; where the binding differs from one,
    # the stub follows the binding and the name is allowed to differ.
    allow = tmp_path / "allowlist.txt"
    allow.write_text("\n".join(gen_stubs.stubtest_allowlist()) + "\n")
    done = run_mypy(["mypy.stubtest", "vorn_library", "--allowlist", str(allow)], stub_dir, tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_type_checker_flags_a_misspelt_function_and_a_str_period(stub_dir, tmp_path):
    (tmp_path / "user.py").write_text(
        "import array\n"
        "import vorn_library as vl\n"
        "c = [1.0, 2.0, 3.0]\n"
        "vl.py_smaa(c, 3)\n"
        "vl.py_rsi(c, '14')\n"
        "vl.py_sma('123', 1)\n"
        "upper, middle, lower = vl.py_bollinger_bands(c, 2, 2.0)\n"
        "total: float = sum(vl.py_sma(array.array('d', c), 2)) + vl.py_volume_profile(c, c, c, c, 4)[2]\n"
    )
    done = run_mypy(["mypy", "--strict", "user.py"], stub_dir, tmp_path)
    errors = [line.split(": error: ")[0] for line in done.stdout.splitlines() if ": error: " in line]
    assert errors == ["user.py:4", "user.py:5", "user.py:6"], done.stdout
