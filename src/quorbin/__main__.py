"""``python -m quorbin``: the command line of quorbin.cli."""

from quorbin.cli import main

if __name__ == "__main__":
    raise SystemExit(main())
