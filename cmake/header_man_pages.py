#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The section 3 manual pages of the driver's eight functions, written from
the header's own documentation comments, so the pages say what the header
says and nothing else.

    header_man_pages.py HEADER OUTPUT_DIR VERSION DATE
"""

import pathlib
import re
import sys


def roff(text):
    """Plain text as roff: backslashes escaped, no line read as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join("\\&" + line if line.startswith((".", "'")) else line for line in text.split("\n"))


def entries(header):
    """(name, declaration, comment lines) of each documented declaration."""
    text = header.read_text()
    for match in re.finditer(r"/\*\*\n(.*?)\*/\n(.*?;)", text, re.S):
        lines = [re.sub(r"^ \* ?", "", line) for line in match.group(1).rstrip().split("\n")]
        lines = ["" if line == " *" else line for line in lines]
        declaration = re.sub(r"\s+", " ", match.group(2).replace("SPEED_DOME_API ", "")
                             .replace(" SPEED_DOME_NOEXCEPT", "")).strip()
        name = re.search(r"(\w+)\)?\(", declaration).group(1)
        yield name, declaration, lines


def sections(lines):
    """The comment's prose, its parameters and its return value."""
    prose, params, returns, current = [], [], [], None
    for line in lines:
        tag = re.match(r"@(param|return)\s+(.*)", line)
        if tag and tag.group(1) == "param":
            name, _, rest = tag.group(2).partition(" ")
            current = [name, rest.strip()]
            params.append(current)
        elif tag:
            current = None
            returns.append(tag.group(2))
        elif current is not None and line.startswith(" "):
            current[1] += " " + line.strip()
        elif returns and line.startswith(" "):
            returns.append(line.strip())
        else:
            current = None
            prose.append(line)
    return prose, params, " ".join(returns)


def prose_roff(prose):
    out, paragraph, items = [], [], []

    def flush():
        if paragraph:
            out.append(".PP\n" + roff(" ".join(paragraph)))
            paragraph.clear()

    for line in prose + [""]:
        if line.startswith("- "):
            flush()
            items.append(line[2:])
        elif items and line.startswith("  "):
            items[-1] += " " + line.strip()
        else:
            for item in items:
                out.append(".IP \\(bu 2\n" + roff(item))
            items.clear()
            if line.strip():
                paragraph.append(line.strip())
            else:
                flush()
    return "\n".join(out)


def page(name, declaration, lines, version, date, others, send):
    prose, params, returns = sections(lines)
    summary = " ".join(prose).split(". ")[0].rstrip(".")
    text = [f'.TH {name.upper()} 3 {date} "sensormatic_speed_dome_ultra {version}" "Library Functions Manual"',
            ".SH NAME", f"{name} \\- {roff(summary[0].lower() + summary[1:])}",
            ".SH LIBRARY", "SpeedDome Ultra driver (\\fIlibsensormatic_speed_dome_ultra\\fP, \\fI\\-lsensormatic_speed_dome_ultra\\fP)",
            ".SH SYNOPSIS", ".nf", ".B #include <sensormatic_speed_dome_ultra.h>", ".PP"]
    if send is not None:
        text += [f'.B "{roff(send[1])}"', ".PP"]
    text += [f'.B "{roff(declaration)}"', ".fi", ".SH DESCRIPTION", prose_roff(prose)]
    if params:
        text.append(".SH ARGUMENTS")
        for param, description in params:
            text += [f".TP\n.I {param}", roff(description)]
    if returns:
        text += [".SH RETURN VALUE", roff(returns)]
    if send is not None:
        prose, params, _ = sections(send[2])
        text += [".SH THE SEND FUNCTION", prose_roff(prose)]
        for param, description in params:
            text += [f".TP\n.I {param}", roff(description)]
    text += [".SH SEE ALSO", ",\n".join(f".BR {other} (3)" for other in others if other != name)]
    return "\n".join(text) + "\n"


def main(argv):
    header, out, version, date = pathlib.Path(argv[0]), pathlib.Path(argv[1]), argv[2], argv[3]
    found = list(entries(header))
    send = next(entry for entry in found if entry[0] == "SendFunction")
    functions = [entry for entry in found if entry[0].startswith("qxdll_")]
    if len(functions) != 8:
        sys.exit(f"header_man_pages: {len(functions)} documented functions in {header}, not 8")
    out.mkdir(parents=True, exist_ok=True)
    names = [name for name, _, _ in functions]
    for name, declaration, lines in functions:
        (out / f"{name}.3").write_text(page(name, declaration, lines, version, date, names,
                                            send if name == "qxdll_init" else None))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
