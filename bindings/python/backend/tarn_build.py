"""The package's build backend: writes the wheel (and the source archive) with
the standard library alone, so that `pip install bindings/python` needs
nothing from an index and works offline in any virtual environment.

pip imports this module from the source folder and calls its hooks there;
every file it writes goes into the folder pip names, none into the sources.
"""

import ast
import base64
import gzip
import hashlib
import importlib.util
import io
import os
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
NAME = "tarn"
SUMMARY = "Python binding of tarn, a session layer for games over UDP/IPv4"
REQUIRES_PYTHON = ">=3.9"
CLASSIFIERS = (
    "License :: OSI Approved :: MIT License",
    "Programming Language :: Python :: 3",
    "Topic :: Games/Entertainment",
    "Topic :: System :: Networking",
)
# What the wheel takes from tarn/: the sources, the typing marker, and a
# library copied there before installing, which is then found beside the package.
SOURCE_SUFFIXES = (".py", ".typed")
LIBRARY_SUFFIXES = (".so", ".dll", ".dylib")
# Every member gets this time, so that the same sources make the same archive.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
FIXED_EPOCH = 315532800


def _forget_own_bytecode():
    # Importing this module from the source folder has just cached its
    # bytecode beside it; a build leaves the sources as it found them.
    cached = importlib.util.cache_from_source(os.path.abspath(__file__))
    try:
        os.remove(cached)
        os.rmdir(os.path.dirname(cached))
    except OSError:
        pass


_forget_own_bytecode()


def version():
    """The library's version that tarn/_names.py holds, read without importing
    the package (an import would cache bytecode in the sources)."""
    with open(os.path.join(SOURCE, NAME, "_names.py"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and [getattr(t, "id", None) for t in node.targets] == ["VERSION"]:
            return ast.literal_eval(node.value)
    raise RuntimeError("tarn/_names.py names no VERSION")


def _dist_info():
    return "%s-%s.dist-info" % (NAME, version())


def _metadata():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    lines = ["Metadata-Version: 2.1", "Name: " + NAME, "Version: " + version(), "Summary: " + SUMMARY,
             "License: MIT", "Requires-Python: " + REQUIRES_PYTHON]
    lines += ["Classifier: " + c for c in CLASSIFIERS]
    lines += ["Description-Content-Type: text/markdown", "", readme]
    return "\n".join(lines).encode("utf-8")


def _wheel_info():
    return ("Wheel-Version: 1.0\nGenerator: tarn_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
            .encode("utf-8"))


def _dist_info_files():
    info = _dist_info()
    return [(info + "/METADATA", _metadata()), (info + "/WHEEL", _wheel_info())]


def _is_library(name):
    return name.endswith(LIBRARY_SUFFIXES) or ".so." in name


def package_files(libraries=True):
    """(path in the archive, path on disk) of the package's files, in order;
    without a copied library when libraries is false."""
    folder = os.path.join(SOURCE, NAME)
    names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))
                   and (n.endswith(SOURCE_SUFFIXES) or (libraries and _is_library(n))))
    return [("%s/%s" % (NAME, n), os.path.join(folder, n)) for n in names]


def _write_wheel(wheel_directory, members):
    """Writes the wheel of (archive path, bytes) members with its RECORD and
    returns its file name."""
    name = "%s-%s-py3-none-any.whl" % (NAME, version())
    record = _dist_info() + "/RECORD"
    rows = []
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in members:
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
            rows.append("%s,sha256=%s,%d" % (path, digest, len(data)))
            wheel.writestr(_member(path), data)
        rows.append(record + ",,")
        wheel.writestr(_member(record), "\n".join(rows) + "\n")
    return name


def _member(path):
    info = zipfile.ZipInfo(path, FIXED_TIME)
    info.external_attr = 0o644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def _read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- the hooks pip calls ----

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    for path, data in _dist_info_files():
        target = os.path.join(metadata_directory, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
    return _dist_info()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    members = [(path, _read(disk)) for path, disk in package_files()]
    return _write_wheel(wheel_directory, members + _dist_info_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The package is imported from the sources: a path file names their folder.
    link = (SOURCE + "\n").encode("utf-8")
    return _write_wheel(wheel_directory, [("%s_editable.pth" % NAME, link)] + _dist_info_files())


def build_sdist(sdist_directory, config_settings=None):
    """The sources that build the wheel again: the package, its tests, this
    backend, the README and pyproject.toml, with PKG-INFO."""
    root = "%s-%s" % (NAME, version())
    name = root + ".tar.gz"
    files = [("pyproject.toml", os.path.join(SOURCE, "pyproject.toml")),
             ("README.md", os.path.join(SOURCE, "README.md")),
             ("backend/tarn_build.py", os.path.abspath(__file__))]
    files += package_files(libraries=False)
    tests = os.path.join(SOURCE, "tests")
    files += [("tests/" + n, os.path.join(tests, n)) for n in sorted(os.listdir(tests)) if n.endswith(".py")]
    with open(os.path.join(sdist_directory, name), "wb") as f, \
            gzip.GzipFile(fileobj=f, mode="wb", mtime=FIXED_EPOCH) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for path, data in [("PKG-INFO", _metadata())] + [(p, _read(d)) for p, d in files]:
            info = tarfile.TarInfo("%s/%s" % (root, path))
            info.size, info.mode, info.mtime = len(data), 0o644, FIXED_EPOCH
            archive.addfile(info, io.BytesIO(data))
    return name
