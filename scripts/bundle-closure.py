#!/usr/bin/env python3
"""Prints every package that a package needs on a Debian root: its Pre-Depends and Depends, followed through
each package they name. The packages are those installed in the root and those in the .deb files given (as
if installed too: the package itself and what apt would install with it); of alternatives ("a | b") and
virtual names, the first one there counts. Printed are those that come from the root's own record (the .deb
files are at hand already), as "name:arch=version" lines (apt-get download's form), sorted.

    bundle-closure.py ROOT PACKAGE [DEB...]
"""
import re
import subprocess
import sys


FIELDS = "${Package}\t${Architecture}\t${Version}\t${Provides}\t${Pre-Depends}\t${Depends}"


def installed(root, debs):
    out = subprocess.run(["dpkg-query", "--admindir=" + root + "/var/lib/dpkg", "-W",
                          "-f=${db:Status-Status}\t" + FIELDS + "\n"],
                         check=True, capture_output=True, text=True).stdout
    lines = [line.split("\t", 1)[1] for line in out.splitlines() if line.startswith("installed\t")]
    at_hand = set()
    for deb in debs:
        line = subprocess.run(["dpkg-deb", "--showformat=" + FIELDS, "--show", deb],
                              check=True, capture_output=True, text=True).stdout
        lines.append(line)
        at_hand.add(tuple(line.split("\t")[0:2]))
    packages, providers = {}, {}
    for line in lines:
        name, arch, version, provides, predepends, depends = line.split("\t")
        key = (name, arch)
        if key in packages and key not in at_hand:
            continue
        packages[key] = (version, ", ".join(d for d in (predepends, depends) if d))
        for provided in split(provides):
            providers.setdefault(provided[0], []).append(key)
    return packages, providers, at_hand


def split(relations):
    """[(name, arch qualifier or None)] of the first name in each comma-separated relation, alternatives kept."""
    result = []
    for relation in filter(None, (r.strip() for r in relations.split(","))):
        for alternative in relation.split("|"):
            name = re.match(r"\s*([^\s(:\[]+)(?::(\S+?))?(?=[\s(\[]|$)", alternative)
            result.append((name.group(1), name.group(2)))
    return result


def main(root, start, debs):
    packages, providers, at_hand = installed(root, debs)
    by_name = {}
    for name, arch in packages:
        by_name.setdefault(name, []).append((name, arch))

    def resolve(name, arch, from_arch):
        candidates = by_name.get(name, [])
        if arch not in (None, "any"):
            candidates = [k for k in candidates if k[1] == arch]
        elif len(candidates) > 1:
            candidates = [k for k in candidates if k[1] in (from_arch, "all")] or candidates
        return candidates[:1] or providers.get(name, [])[:1]

    todo = [k for k in by_name.get(start, [])]
    if not todo:
        sys.exit("bundle-closure.py: %s is not installed in %s" % (start, root))
    needed = set()
    while todo:
        key = todo.pop()
        if key in needed:
            continue
        needed.add(key)
        for relation in filter(None, (r.strip() for r in packages[key][1].split(","))):
            for alternative in relation.split("|"):
                (name, arch), = split(alternative)
                found = resolve(name, arch, key[1])
                if found:
                    todo.extend(found)
                    break
            else:
                sys.exit("bundle-closure.py: nothing installed satisfies %s (needed by %s)" % (relation, key[0]))
    for name, arch in sorted(needed - at_hand):
        # apt knows Architecture: all packages by their name alone.
        print("%s%s=%s" % (name, "" if arch == "all" else ":" + arch, packages[(name, arch)][0]))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
