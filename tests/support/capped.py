"""Children under an address-space cap (as `ulimit -v` sets it) and a time limit, reporting
their own peak resident memory."""
import ast
import resource
import subprocess
import sys

from support import child_env

# The high-water mark of the child's own memory: the rusage figure would count the forked
# test runner's pages from before the exec.
PEAK = "[int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]"


def cap_address_space(cap):
    """A pre-exec hook that limits the child's address space to `cap` bytes."""
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap))


def run_capped(code, *args, cap, seconds, data=b""):
    """Runs `code` in a fresh interpreter under an address-space cap (None: none) and a time
    limit, with `data` on its standard input. The code leaves its outcome in `result`, a
    literal; returns (result, the child's peak RSS in bytes)."""
    code += "\nprint(repr((result, %s)))\n" % PEAK
    proc = subprocess.run([sys.executable, "-c", code, *args], input=data, cwd="/tmp", capture_output=True,
                          timeout=seconds, env=child_env(), preexec_fn=None if cap is None else cap_address_space(cap))
    assert proc.returncode == 0, proc.stderr.decode()[-2000:]
    return ast.literal_eval(proc.stdout.decode().strip().splitlines()[-1])
