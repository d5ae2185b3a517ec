"""The package's build backend, run as pip runs it: a wheel whose RECORD
holds, the same wheel again from the source archive, and nothing written
into the sources it builds from."""

import base64
import hashlib
import importlib.metadata
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

import pytest

import tarn
from tarn import _loader

SOURCE = os.environ.get("TARN_BINDING_SOURCE")


def build(source, hook, out):
    """Runs a hook of the backend in a process of its own, from source and
    with bytecode writing on, as pip does; returns the file it wrote."""
    out.mkdir()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
    env["PYTHONPATH"] = os.path.join(str(source), "backend")
    code = "import sys, tarn_build; print(tarn_build.%s(sys.argv[1]))" % hook
    done = subprocess.run([sys.executable, "-c", code, str(out)], cwd=str(source), env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return out / done.stdout.strip()


def listing(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, dirs, files in os.walk(folder) for name in dirs + files)


def members(wheel):
    with zipfile.ZipFile(wheel) as z:
        return {name: z.read(name) for name in z.namelist()}


@pytest.mark.skipif(not SOURCE, reason="TARN_BINDING_SOURCE names no source folder (run_tests.sh sets it)")
def test_the_source_archive_builds_the_same_wheel_and_the_sources_stay_clean(tmp_path):
    if any(".so" in n or n.endswith((".dll", ".dylib")) for n in os.listdir(os.path.join(SOURCE, "tarn"))):
        pytest.skip("a library copied into the sources' tarn/ goes into their wheel only")
    sdist = build(SOURCE, "build_sdist", tmp_path / "sdist")
    with tarfile.open(sdist) as archive:
        archive.extractall(tmp_path / "unpacked")
    unpacked = tmp_path / "unpacked" / sdist.name[:-len(".tar.gz")]
    before = listing(unpacked)
    assert "backend/tarn_build.py" in before and "tarn/py.typed" in before and "PKG-INFO" in before

    ours = members(build(SOURCE, "build_wheel", tmp_path / "checkout"))
    again = members(build(unpacked, "build_wheel", tmp_path / "again"))
    assert again == ours
    assert listing(unpacked) == before

    record = "tarn-%s.dist-info/RECORD" % tarn.__version__
    rows = [line.split(",") for line in ours[record].decode().splitlines()]
    assert sorted(row[0] for row in rows) == sorted(ours)
    for path, digest, size in rows:
        if path != record:
            expected = base64.urlsafe_b64encode(hashlib.sha256(ours[path]).digest()).rstrip(b"=").decode()
            assert (digest, int(size)) == ("sha256=" + expected, len(ours[path])), path


@pytest.mark.skipif(not SOURCE, reason="TARN_BINDING_SOURCE names no source folder (run_tests.sh sets it)")
def test_libraries_copied_into_the_package_go_into_the_wheel_beside_its_sources(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "*.so*", "*.dll", "*.dylib"))
    folder = os.path.dirname(os.environ["TARN_LIBRARY"])
    libraries = [_loader._FILE_NAMES[0], _loader.CHANNEL_FILE_NAMES[0]]
    for name in libraries:
        shutil.copy(os.path.join(folder, name), source / "tarn" / name)
    wheel = members(build(source, "build_wheel", tmp_path / "wheel"))
    for name in libraries:
        assert wheel["tarn/" + name] == (source / "tarn" / name).read_bytes()
    assert "tarn/channels.py" in wheel and "tarn/_channel_names.py" in wheel


def test_the_installed_metadata_is_the_librarys_version():
    assert importlib.metadata.version("tarn") == tarn.__version__
    assert importlib.metadata.metadata("tarn")["Requires-Python"] == ">=3.9"
