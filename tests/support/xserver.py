#!/usr/bin/env python3
"""A private X server for the checks that open windows. Xvfb picks a free
display number itself (-displayfd), so checks running side by side never
race for one the way `xvfb-run -a` can, and it does not reset when its last
client leaves (-noreset): a check that starts one program after another
would otherwise find the server refusing connections while it resets.

    xserver.py WIDTHxHEIGHTxDEPTH -- COMMAND [ARGS...]

runs the command with DISPLAY set to the new server and exits with its
status; the server ends with it.
"""
import os
import subprocess
import sys


def start_server(screen="1600x1000x24"):
    """Starts Xvfb; returns the process and its display name."""
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        print("FAIL: Xvfb did not start")
        sys.exit(1)
    return server, f":{number}"


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__)
        sys.exit(2)
    server, display = start_server(sys.argv[1])
    try:
        status = subprocess.run(sys.argv[3:], env=dict(os.environ, DISPLAY=display)).returncode
    finally:
        stop_server(server)
    sys.exit(status)


if __name__ == "__main__":
    main()
