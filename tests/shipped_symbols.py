"""Checks that no shipped program holds any of the reference's code.

Usage: shipped_symbols.py REFERENCE_LIBRARY PROGRAM_THAT_LINKS_IT -- SHIPPED...

Every function that the reference library defines is looked for in the
symbol tables of the shipped programs. A program that does link the library
must show them, so that a table that nm cannot read or a stripped binary
fails the check rather than passing it.
"""

import subprocess
import sys


def defined_symbols(path, only_external=False):
    options = ["--defined-only"] + (["--extern-only"] if only_external else [])
    listing = subprocess.run(["nm", *options, path], check=True, capture_output=True,
                             text=True).stdout
    return {fields[2] for fields in map(str.split, listing.splitlines())
            if len(fields) == 3 and fields[1] in "TtWw"}


def main():
    library, linking, separator, *shipped = sys.argv[1:]
    assert separator == "--" and shipped, __doc__
    reference = defined_symbols(library, only_external=True)
    missing = reference - defined_symbols(linking)
    if not reference or missing:
        sys.exit(f"{linking} should hold the reference's functions; missing: {sorted(missing)}")
    failed = False
    for program in shipped:
        held = reference & defined_symbols(program)
        if held:
            print(f"{program} holds the reference's {sorted(held)}")
            failed = True
    if failed:
        sys.exit(1)
    print(f"{len(reference)} reference functions, none in {len(shipped)} shipped programs")


if __name__ == "__main__":
    main()
