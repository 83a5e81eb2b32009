"""The smallest end-to-end check that the installed package works."""

import quorbin

print(f"quorbin {quorbin.version()}")
