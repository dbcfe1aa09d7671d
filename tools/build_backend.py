"""The build backend: scikit-build-core, keeping its build directory between installs.

pip builds every install in a new isolated environment. scikit-build-core
records where it ran from and clears the CMake cache when that path changes,
so each `pip install` would compile the whole core again. This project's CMake
configuration uses nothing from that environment (only the compiler and
Python), so the recorded path is brought up to date before building, and CMake
rebuilds only what changed.
"""
import json
import os
from pathlib import Path

import scikit_build_core.build as _build
import scikit_build_core.cmake as _cmake
from scikit_build_core.build import *  # noqa: F401,F403  (the other hooks, unchanged)

for _hook in ("prepare_metadata_for_build_wheel", "prepare_metadata_for_build_editable"):
    if hasattr(_build, _hook):
        globals()[_hook] = getattr(_build, _hook)


def _adopt_build_dirs():
    here = os.fspath(_cmake.DIR)
    for info_path in Path("build").glob("*/.skbuild-info.json"):
        try:
            info = json.loads(info_path.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            continue  # scikit-build-core clears an unreadable record itself
        if isinstance(info, dict) and info.get("skbuild_path") not in (None, here):
            info["skbuild_path"] = here
            info_path.write_text(json.dumps(info, indent=2), encoding="utf-8")


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    _adopt_build_dirs()
    return _build.build_wheel(wheel_directory, config_settings, metadata_directory)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    _adopt_build_dirs()
    return _build.build_editable(wheel_directory, config_settings, metadata_directory)
