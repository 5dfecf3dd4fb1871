"""The wheel of mm_map: the Python package with the native library and its
companions inside, built by CMake from the checkout this folder is part of.
Everything else is in pyproject.toml."""

import os
import runpy
import shutil
import subprocess
import sys
from pathlib import Path

import setuptools
from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # before setuptools 70.1 the wheel package has it
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        raise SystemExit(
            f"mm_map: building with {sys.executable} needs the wheel package beside its "
            f"setuptools {setuptools.__version__}, and it has none. Where PyPI can be reached, "
            "leave out --no-build-isolation; offline, make the environment from a Python that "
            "has them, such as Debian's /usr/bin/python3 with python3-setuptools and "
            "python3-wheel: /usr/bin/python3 -m venv --system-site-packages .venv") from None

HERE = Path(__file__).resolve().parent
CHECKOUT = HERE.parent
# The file names the loader looks for inside the package.
NATIVE_FILES = runpy.run_path(str(HERE / "mm_map" / "_library.py"))["NATIVE_FILES"]
# The modules the build writes into its copy of the package.
GENERATED_MODULES = ["_layer_texts.py"]


def build_native(build_dir):
    """The three libraries and the package's table of the layer's texts,
    built in build_dir."""
    if not (CHECKOUT / "CMakeLists.txt").is_file():
        raise SystemExit(f"mm_map: the native library is built from the checkout around {HERE}, "
                         "which is not there")
    cmake = os.environ.get("CMAKE", "cmake")
    # The CPUs this process may run on, not the machine's count.
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(cpus or 1, 8))
    subprocess.run([cmake, "-S", str(CHECKOUT), "-B", str(build_dir),
                    "-DCMAKE_BUILD_TYPE=Release", "-DMM_MAP_TESTS=OFF"], check=True)
    subprocess.run([cmake, "--build", str(build_dir), "--target", "mm_map", "mm_map_python_package",
                    "--parallel", jobs], check=True)


class build_py_with_native(build_py):
    """The package's modules, then the table the build writes, the native
    libraries and the licence beside them (copies of the files, the libraries
    under the names the loader binds)."""

    def run(self):
        super().run()
        build_temp = Path(self.get_finalized_command("build").build_temp)
        native_build = build_temp / "native"
        build_native(native_build)
        package_dir = Path(self.build_lib) / "mm_map"
        for name in GENERATED_MODULES:
            shutil.copy(native_build / "python" / "mm_map" / name, package_dir / name)
        for name in NATIVE_FILES:
            shutil.copy(native_build / "bin" / name, package_dir / name)
        shutil.copy(CHECKOUT / "LICENSE", package_dir / "LICENSE")


class native_distribution(Distribution):
    """Native code inside: the package installs for one platform."""

    def has_ext_modules(self):
        return True


class platform_wheel(bdist_wheel):
    """A wheel for one platform and any Python 3: the package reaches the
    library through ctypes, not through Python's C interface."""

    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


setup(distclass=native_distribution,
      cmdclass={"build_py": build_py_with_native, "bdist_wheel": platform_wheel})
