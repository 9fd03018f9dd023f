#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What the shipped binaries (the driver, domectl and, on Linux,
domectl-onvif) take from others, read from a build: every header their
objects were compiled with (the
compiler's dependency files) and every object and archive member the linker
put in (the link map, BUILD/link-maps/TARGET.map, from
cmake/release_flags.cmake: GNU ld's map, or lld's log), outside the project's own trees, each mapped to
the Debian package that holds it and that package's version.

THIRD_PARTY_NOTICES names each component by name, licence, binaries and
Debian packages, and no version: the versions are the build's, written
into the copy an archive ships (stamp), so a package update of the build
machine's (a new linux-libc-dev) needs no change to the sources.

    third_party.py list BUILD...
        the packages, with their versions and the binaries they went into
    third_party.py check NOTICES BUILD...
        holds NOTICES to them: every package named under a component with a
        licence, for the same binaries, and no component that nothing takes
    third_party.py stamp NOTICES BUILD...
        NOTICES with a Version: line under each component the builds take:
        its upstream version and the packages it came from, with theirs
    third_party.py covers NOTICES FILE BINARY...
        FILE (a package's copyright file) names every component of NOTICES
        that is in one of the BINARYs, with its licence
    third_party.py static-built-using NOTICES BUILD TARGET...
        the Static-Built-Using value of the Debian package of the TARGETs:
        the source packages, with their versions, of the components NOTICES
        marks so
"""

import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def link_inputs(map_file):
    """Objects and archive members the link took, as (file, member)."""
    text = map_file.read_text(errors="replace")
    if re.search(r"^ld\.lld: Reading ", text, re.M):
        return lld_inputs(text)
    inputs = set()
    members = text.split("Archive member included", 1)
    if len(members) == 2:
        head = members[1].split("\n\n", 2)
        block = head[1] if len(head) > 1 else ""
        for line in block.splitlines():
            match = re.match(r"^(\S.*?\.(?:a|lib))\((.+?)\)", line)
            if match:
                inputs.add((match.group(1), match.group(2)))
    for match in re.finditer(r"^LOAD (.+)$", text, re.M):
        path = match.group(1).strip()
        if path.endswith((".o", ".obj")):
            inputs.add((path, None))
    return inputs


def lld_inputs(text):
    """The same from lld's --verbose log: the files it read, and the members
    it took, named by the archive's file name alone."""
    read = [match.group(1) for match in re.finditer(r"^ld\.lld: Reading (.+[^)])$", text, re.M)]
    archives = {pathlib.PurePath(path).name: path for path in read if path.endswith((".a", ".lib"))}
    inputs = {(path, None) for path in read if path.endswith((".o", ".obj"))}
    for match in re.finditer(r"^ld\.lld: Loaded (\S+?\.(?:a|lib))\((.+?)\) for ", text, re.M):
        inputs.add((archives.get(match.group(1), match.group(1)), match.group(2)))
    return inputs


def depfile_headers(depfile):
    text = depfile.read_text(errors="replace").replace("\\\n", " ")
    headers = set()
    for rule in text.split("\n"):
        if ":" not in rule:
            continue
        for word in re.split(r"(?<!\\) ", rule.split(": ", 1)[-1]):
            word = word.replace("\\ ", " ").strip()
            if word:
                headers.add(word)
    return headers


def project_depfiles(path, member):
    """The dependency files of a project object, or of a project archive's member."""
    if member is None:
        depfile = path.with_name(path.name + ".d")
        return [depfile] if depfile.exists() else []
    target = re.sub(r"^lib", "", path.name.rsplit(".", 1)[0])
    folder = path.parent / "CMakeFiles" / f"{target}.dir"
    return sorted(folder.rglob(f"{member}.d"))


def inside(path, folder):
    try:
        path.relative_to(folder)
        return True
    except ValueError:
        return False


def outside_files(build, target):
    """Files from outside the source and build trees compiled or linked into TARGET."""
    build = build.resolve()
    map_file = build / "link-maps" / f"{target}.map"
    if not map_file.exists():
        sys.exit(f"third_party: no {map_file}; build {target} first")
    # The map names the project's files from the folder the target was linked in.
    linked_in = next(build.rglob(f"CMakeFiles/{target}.dir")).parent.parent
    files = set()
    for path, member in link_inputs(map_file):
        resolved = (linked_in / path).resolve()
        if inside(resolved, build) or inside(resolved, ROOT):
            for depfile in project_depfiles(resolved, member):
                for header in depfile_headers(depfile):
                    real = (depfile.parent / header).resolve() if not header.startswith("/") \
                        else pathlib.Path(header).resolve()
                    if not (inside(real, build) or inside(real, ROOT)):
                        files.add(real)
        else:
            files.add(resolved)
    return files


def upstream(version):
    """1.74.0 of 1.74.0+ds1-21, 12.2.0 of 12.2.0-14+deb12u1+25.2+b1."""
    version = version.split(":", 1)[-1]
    version = version.rsplit("-", 1)[0] if "-" in version else version
    version = re.sub(r"\.(ds|dfsg)\d*$", "", version)
    return re.split(r"[+~]", version, 1)[0]


def owners(files):
    """Package name -> (version, source package, source version) for FILES."""
    owned = {}
    unowned = []
    paths = sorted(str(path) for path in files)
    found = subprocess.run(["dpkg-query", "-S"] + paths, capture_output=True, text=True).stdout
    by_path = {}
    for line in found.splitlines():
        packages, _, path = line.partition(": ")
        by_path[path] = packages.split(", ")[0].split(":")[0]
    for path in paths:
        package = by_path.get(path)
        if package is None:
            # The usrmerged system lists /lib/... for what lies in /usr/lib/...
            alias = re.sub(r"^/usr/(lib|lib64|bin|sbin)/", r"/\1/", path)
            again = subprocess.run(["dpkg-query", "-S", alias], capture_output=True, text=True)
            if again.returncode == 0:
                package = again.stdout.split(": ")[0].split(", ")[0].split(":")[0]
        if package is None:
            # A library kept outside the packages records its Debian
            # source version beside itself (scripts/install-deps.sh).
            version_file = pathlib.Path(path).parent / "VERSION"
            if version_file.exists():
                name = pathlib.Path(path).parent.name
                version = version_file.read_text().strip()
                owned[name] = (version, name, version)
                continue
            unowned.append(path)
            continue
        owned.setdefault(package, None)
    if unowned:
        sys.exit("third_party: no package holds " + ", ".join(unowned))
    for package in [name for name, value in owned.items() if value is None]:
        fields = subprocess.run(
            ["dpkg-query", "-W", "-f", "${Version}\t${source:Package}\t${source:Version}", package],
            capture_output=True, text=True, check=True).stdout.split("\t")
        owned[package] = tuple(fields)
    return owned


def binary_name(build, target):
    """The shipped file TARGET is: the name the notices use."""
    windows = any((build / "bin").glob("*.dll"))
    if target == "sensormatic_speed_dome_ultra":
        return "sensormatic_speed_dome_ultra.dll" if windows else "libsensormatic_speed_dome_ultra.so"
    return f"{target}.exe" if windows else target


def taken(builds_and_targets):
    """Package -> (version, source, source version, set of binaries)."""
    result = {}
    for build, target in builds_and_targets:
        name = binary_name(build, target)
        for package, (version, source, source_version) in owners(outside_files(build, target)).items():
            entry = result.setdefault(package, (version, source, source_version, set()))
            entry[3].add(name)
    return result


def read_notices(path):
    """Components of THIRD_PARTY_NOTICES: name -> fields."""
    components = collections.OrderedDict()
    current = None
    for line in path.read_text().splitlines():
        match = re.match(r"^Component: (.+)$", line)
        if match:
            current = {"license": "", "packages": [], "in": set(), "static": False}
            components[match.group(1)] = current
            continue
        if current is None or not line.strip():
            if not line.strip():
                current = None
            continue
        key, _, value = line.partition(": ")
        if key == "License":
            current["license"] = value
        elif key == "Debian":
            current["packages"] = value.split(", ")
        elif key == "In":
            current["in"] = set(value.split(", "))
        elif key == "Static-Built-Using":
            current["static"] = value == "yes"
    return components


def stamp(notices, packages):
    """NOTICES with each taken component's version under its name."""
    components = read_notices(notices)
    lines = []
    for line in notices.read_text().splitlines():
        lines.append(line)
        match = re.match(r"^Component: (.+)$", line)
        if not match:
            continue
        taken_here = [(package, packages[package][0]) for package in components[match.group(1)]["packages"]
                      if package in packages]
        if taken_here:
            versions = sorted({upstream(version) for _, version in taken_here})
            lines.append(f"Version: {', '.join(versions)} (Debian: "
                         f"{', '.join(f'{package} {version}' for package, version in taken_here)})")
    return "\n".join(lines) + "\n"


def check(notices, packages, binaries_checked):
    components = read_notices(notices)
    faults = []
    named = {}
    for component, fields in components.items():
        for package in fields["packages"]:
            named[package] = component
    used = collections.defaultdict(set)
    for package, (version, _, _, binaries) in sorted(packages.items()):
        component = named.get(package)
        if component is None:
            faults.append(f"{package} {version} goes into {', '.join(sorted(binaries))}; "
                          f"the notices name it under no component")
            continue
        fields = components[component]
        if not fields["license"]:
            faults.append(f"{component}: the notices name no licence")
        used[component] |= binaries
        print(f"{package} {version}: {component} ({fields['license']}), in {', '.join(sorted(binaries))}")
    for component, fields in components.items():
        if used[component] != fields["in"] & binaries_checked:
            faults.append(f"{component}: the notices say it is in {', '.join(sorted(fields['in'])) or 'nothing'}; "
                          f"the build puts it in {', '.join(sorted(used[component])) or 'nothing'}")
    return faults


SHIPPED = ("sensormatic_speed_dome_ultra", "domectl")
# domectl onvif's program, which Linux builds alone have.
SHIPPED_ON_LINUX = ("domectl-onvif",)


def targets(builds):
    return [(pathlib.Path(build), target) for build in builds
            for target in SHIPPED + (() if any((pathlib.Path(build) / "bin").glob("*.dll"))
                                     else SHIPPED_ON_LINUX)]


def main(argv):
    if len(argv) >= 2 and argv[0] == "list":
        for package, (version, source, source_version, binaries) in sorted(taken(targets(argv[1:])).items()):
            print(f"{package} {version} (source {source} {source_version}): {', '.join(sorted(binaries))}")
        return 0
    if len(argv) >= 3 and argv[0] == "check":
        checked = targets(argv[2:])
        faults = check(pathlib.Path(argv[1]), taken(checked),
                       {binary_name(build, target) for build, target in checked})
        for fault in faults:
            print(f"third-party notices: {fault}", file=sys.stderr)
        return 1 if faults else 0
    if len(argv) >= 3 and argv[0] == "stamp":
        sys.stdout.write(stamp(pathlib.Path(argv[1]), taken(targets(argv[2:]))))
        return 0
    if len(argv) >= 4 and argv[0] == "covers":
        text = re.sub(r"\s+", " ", pathlib.Path(argv[2]).read_text())
        missing = [f"{name}: {fields['license']}" for name, fields in read_notices(pathlib.Path(argv[1])).items()
                   if fields["in"] & set(argv[3:]) and f"{name}: {fields['license']}" not in text]
        for name in missing:
            print(f"{argv[2]}: does not name {name}", file=sys.stderr)
        return 1 if missing else 0
    if len(argv) >= 4 and argv[0] == "static-built-using":
        components = read_notices(pathlib.Path(argv[1]))
        static = {package for fields in components.values() if fields["static"]
                  for package in fields["packages"]}
        sources = sorted({f"{source} (= {source_version})" for package, (_, source, source_version, _)
                          in taken([(pathlib.Path(argv[2]), target) for target in argv[3:]]).items()
                          if package in static})
        print(", ".join(sources))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
