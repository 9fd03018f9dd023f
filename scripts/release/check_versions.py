#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Holds every place that states the release version to the one in
project(VERSION ...): the changelogs, the built package files and, given a
dist/ folder, the archives, the Debian packages and the DLL's VERSIONINFO.

    check_versions.py --source DIR [--build DIR] [--dist DIR]

Prints one line per place checked; exits 1 naming each mismatch."""

import argparse
import gzip
import io
import pathlib
import re
import struct
import subprocess
import sys
import tarfile
import zipfile

PROJECT = "sensormatic_speed_dome_ultra"
SOURCE_PACKAGE = "sensormatic-speed-dome-ultra"
DEB_PACKAGES = ("libsensormatic-speed-dome-ultra1", "libsensormatic-speed-dome-ultra-dev", "domectl")


class Checker:
    def __init__(self, version, date):
        self.version = version
        self.date = date
        self.faults = []

    def expect(self, where, found):
        if found == self.version:
            print(f"{where}: {found}")
        else:
            self.faults.append(f"{where}: {found}, not {self.version}")


def project_version(source):
    text = (source / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+)", text)
    if not match:
        sys.exit(f"{source}/CMakeLists.txt: no project(... VERSION x.y.z)")
    return match.group(1)


def changelog_version(text):
    # The first release heading; "## [Unreleased]" comes before it.
    match = re.search(r"^## \[(\d+\.\d+\.\d+)\] - \d{4}-\d{2}-\d{2}$", text, re.M)
    return match.group(1) if match else "no release entry"


def changelog_date(text):
    match = re.search(r"^## \[\d+\.\d+\.\d+\] - (\d{4}-\d{2}-\d{2})$", text, re.M)
    return match.group(1) if match else None


def debian_changelog_version(text):
    """The upstream part of the top entry's version: 1.2.3 of 1.2.3-1."""
    match = re.match(r"[a-z0-9.+-]+ \(([^)]+)\)", text)
    return re.sub(r"-[^-]*$", "", match.group(1)) if match else "no entry"


def debian_revision(source):
    match = re.match(r"[a-z0-9.+-]+ \([^)]*?(-[^-)]+)?\)", (source / "debian" / "changelog").read_text())
    return match.group(1) or "" if match else ""


def header_version(text):
    numbers = [re.search(rf"#define SPEED_DOME_VERSION_{part} (\d+)", text) for part in
               ("MAJOR", "MINOR", "PATCH")]
    string = re.search(r'#define SPEED_DOME_VERSION_STRING "([^"]*)"', text)
    if not all(numbers) or not string:
        return "no version macros"
    dotted = ".".join(number.group(1) for number in numbers)
    return dotted if dotted == string.group(1) else f"{dotted} vs string {string.group(1)}"


def man_page_version(text, date):
    """The version of the manual page's .TH line, when its date is DATE."""
    match = re.search(r'^\.TH DOMECTL 1 (\S+) "\w+ ([^"]+)"', text, re.M)
    if not match:
        return "no .TH line with a version"
    return match.group(2) if match.group(1) == date else f"dated {match.group(1)}, not {date}"


def pc_version(text):
    match = re.search(r"^Version: (\S+)$", text, re.M)
    return match.group(1) if match else "no Version"


def config_version(text):
    match = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', text)
    return match.group(1) if match else "no PACKAGE_VERSION"


def versioninfo(dll):
    """The fixed file and product versions and the FileVersion and
    ProductVersion strings of a PE file's version resource."""
    marker = "VS_VERSION_INFO".encode("utf-16-le")
    start = dll.find(marker)
    if start < 0:
        return "no VERSIONINFO"
    fixed = dll.find(struct.pack("<I", 0xFEEF04BD), start)
    if fixed < 0:
        return "no fixed file info"
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", dll, fixed + 8)
    found = set()
    for ms, ls in ((file_ms, file_ls), (product_ms, product_ls)):
        found.add(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}" + (f".{ls & 0xFFFF}" if ls & 0xFFFF else ""))
    for key in ("FileVersion", "ProductVersion"):
        name = (key + "\0").encode("utf-16-le")
        at = dll.find(name, start)
        if at < 0:
            return f"no {key} string"
        at += len(name)
        at += (-at) % 4  # the value starts on a 32-bit boundary
        end = dll.find(b"\0\0", at)
        while (end - at) % 2:
            end = dll.find(b"\0\0", end + 1)
        found.add(dll[at:end].decode("utf-16-le"))
    return found.pop() if len(found) == 1 else " / ".join(sorted(found))


def check_source(check, source):
    check.expect("CHANGELOG.md top entry", changelog_version((source / "CHANGELOG.md").read_text()))
    check.expect("debian/changelog",
                 debian_changelog_version((source / "debian" / "changelog").read_text()))


def check_build(check, build):
    check.expect("generated header",
                 header_version((build / "include" / f"{PROJECT}_version.h").read_text()))
    package = build / "package"
    check.expect("ConfigVersion", config_version(
        (package / f"{PROJECT}ConfigVersion.cmake").read_text()))
    pc = package / f"{PROJECT}.pc"
    if pc.exists():
        check.expect(".pc", pc_version(pc.read_text()))
    man_page = package / "domectl.1"
    if man_page.exists():
        check.expect("manual page .TH", man_page_version(man_page.read_text(), check.date))


def member(names, suffix):
    matches = [name for name in names if name.endswith(suffix)]
    return matches[0] if len(matches) == 1 else None


def check_archive(check, label, names, read):
    for suffix, reader in ((f"/include/{PROJECT}_version.h", header_version),
                           (f"/{PROJECT}ConfigVersion.cmake", config_version),
                           (f"/pkgconfig/{PROJECT}.pc", pc_version)):
        name = member(names, suffix)
        if name is None:
            if not suffix.endswith(".pc") or label.startswith("tarball"):
                check.faults.append(f"{label}: no single *{suffix}")
            continue
        check.expect(f"{label} {suffix.lstrip('/')}", reader(read(name).decode()))
    for binary in (f"/bin/{PROJECT}.dll", "/bin/domectl.exe"):
        name = member(names, binary)
        if name is not None:
            check.expect(f"{label} {binary.lstrip('/')} VERSIONINFO", versioninfo(read(name)))
        elif label.startswith("zip"):
            check.faults.append(f"{label}: no {binary.lstrip('/')}")
    if label.startswith("tarball"):
        if member(names, f"/lib/lib{PROJECT}.so.{check.version}") is None:
            check.faults.append(f"{label}: no lib/lib{PROJECT}.so.{check.version}")
        name = member(names, "/share/man/man1/domectl.1")
        if name is None:
            check.faults.append(f"{label}: no share/man/man1/domectl.1")
        else:
            check.expect(f"{label} manual page .TH", man_page_version(read(name).decode(), check.date))


def release_name(check, files):
    """The version the files of dist/ are named with: the project's for a
    release, VERSION+YYYYMMDD.gCOMMIT for a snapshot (scripts/release.sh)."""
    for name in files:
        match = re.fullmatch(rf"{SOURCE_PACKAGE}_(.+)\.orig\.tar\.gz", name)
        if match:
            found = match.group(1)
            if re.fullmatch(rf"{re.escape(check.version)}(\+\d{{8}}\.g[0-9a-f]{{7}})?", found):
                print(f"dist: {'release' if found == check.version else 'snapshot'} {found}")
                return found
            check.faults.append(f"dist: named {found}, neither {check.version} nor a snapshot of it")
            return found
    check.faults.append("dist: no .orig.tar.gz")
    return check.version


def check_dist(check, dist, revision):
    files = sorted(path.name for path in dist.iterdir())
    version = release_name(check, files)
    # A snapshot's packages carry its name; what is built in, the project's version.
    named = Checker(version, check.date)
    named.faults = check.faults
    expected = [f"{PROJECT}-{version}-linux-x86_64.tar.gz", f"{PROJECT}-{version}-windows-x64.zip",
                f"{PROJECT}-{version}.tar.gz"]
    expected += [f"{package}_{version}{revision}_amd64.deb" for package in DEB_PACKAGES]
    expected += [f"{SOURCE_PACKAGE}_{version}{revision}{suffix}" for suffix in
                 (".dsc", ".debian.tar.xz", "_amd64.buildinfo", "_amd64.changes")]
    expected += [f"{SOURCE_PACKAGE}_{version}.orig.tar.gz"]
    for name in expected:
        if name not in files:
            check.faults.append(f"dist: no {name} (found {', '.join(files)})")
    for name in files:
        if re.search(r"\d+\.\d+\.\d+", name) and version not in name:
            check.faults.append(f"dist: {name} carries another version")

    tarball = dist / expected[0]
    if tarball.exists():
        with tarfile.open(tarball) as archive:
            check_archive(check, "tarball", archive.getnames(),
                          lambda name: archive.extractfile(name).read())
    zipped = dist / expected[1]
    if zipped.exists():
        with zipfile.ZipFile(zipped) as archive:
            check_archive(check, "zip", archive.namelist(), archive.read)
    for name in files:
        if not name.endswith(".deb"):
            continue
        package = name.split("_")[0]
        fields = subprocess.run(["dpkg-deb", "--field", str(dist / name), "Version"],
                                capture_output=True, text=True, check=True).stdout.strip()
        named.expect(f"{name} Version", re.sub(r"-[^-]*$", "", fields))
        contents = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(dist / name)],
                                  capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(contents)) as archive:
            # changelog.Debian.gz beside an upstream changelog, changelog.gz alone
            names = archive.getnames()
            changelog = next((f"./usr/share/doc/{package}/{file}" for file in
                              ("changelog.Debian.gz", "changelog.gz")
                              if f"./usr/share/doc/{package}/{file}" in names),
                             f"./usr/share/doc/{package}/changelog.Debian.gz")
            if changelog in names:
                text = gzip.decompress(archive.extractfile(changelog).read()).decode()
                named.expect(f"{name} changelog", debian_changelog_version(text))
            elif not package.endswith("-dbgsym"):
                check.faults.append(f"{name}: no {changelog}")
            if package == "domectl":
                page = gzip.decompress(
                    archive.extractfile("./usr/share/man/man1/domectl.1.gz").read()).decode()
                check.expect(f"{name} manual page .TH", man_page_version(page, check.date))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--build", type=pathlib.Path)
    parser.add_argument("--dist", type=pathlib.Path)
    args = parser.parse_args()

    check = Checker(project_version(args.source),
                    changelog_date((args.source / "CHANGELOG.md").read_text()))
    print(f"project version: {check.version}")
    check_source(check, args.source)
    if args.build:
        check_build(check, args.build)
    if args.dist:
        check_dist(check, args.dist, debian_revision(args.source))
    for fault in check.faults:
        print(f"version mismatch: {fault}", file=sys.stderr)
    return 1 if check.faults else 0


if __name__ == "__main__":
    sys.exit(main())
