"""A private PipeWire session for the camera tests: a D-Bus session bus,
pipewire and wireplumber under a runtime directory of their own, and virtual
cameras published into it: our own program's, PipeWire's own test source and
GStreamer pipelines. Every start and stop is bounded in time."""
import ctypes
import glob
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

START_LIMIT = 10.0  # seconds, for each process to come up
STOP_LIMIT = 5.0
ANSWER_LIMIT = 30.0  # for a daemon resumed after SIGSTOP to answer again


class SessionError(Exception):
    pass


def _wait_for(condition, limit, what):
    deadline = time.time() + limit
    while not condition():
        if time.time() > deadline:
            raise SessionError("%s did not come up within %.0f s" % (what, limit))
        time.sleep(0.01)


try:
    _libc = ctypes.CDLL(None, use_errno=True)
except OSError:
    _libc = None
PR_SET_PDEATHSIG = 1


def _die_with_us():
    """In the child: ends it if the test process dies without stopping it
    (a crash, a kill by the test runner's time limit)."""
    if _libc is not None:
        _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _child_env():
    """The session's programs are not ours: no sanitizer runtime forced on them."""
    env = dict(os.environ)
    for key in ("LD_PRELOAD", "ASAN_OPTIONS"):
        env.pop(key, None)
    return env


def _stop(process, limit=STOP_LIMIT):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        deadline = time.time() + limit
        while process.poll() is None and time.time() < deadline:
            time.sleep(0.01)
        if process.poll() is None:
            process.kill()
    process.wait()


class Session(object):
    """Start with start(); stop() ends everything and restores the environment."""

    def __init__(self):
        self.root = None
        self.processes = []
        self.saved_env = {}
        self.startup_seconds = None

    def start(self):
        for tool in ("dbus-daemon", "pipewire", "wireplumber"):
            if not shutil.which(tool):
                raise SessionError("%s is not installed" % tool)
        began = time.time()
        self.root = tempfile.mkdtemp(prefix="orvel-pw-")
        runtime = os.path.join(self.root, "run")
        os.mkdir(runtime, 0o700)
        bus = os.path.join(runtime, "bus")
        env = {
            "XDG_RUNTIME_DIR": runtime,
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus,
            # wireplumber keeps state and reads configuration from these.
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "PIPEWIRE_REMOTE": None,
            "PIPEWIRE_RUNTIME_DIR": None,
            "DISPLAY": None,
        }
        for key, value in env.items():
            self.saved_env[key] = os.environ.get(key)
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        try:
            self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                        "--address=unix:path=" + bus])
            _wait_for(lambda: os.path.exists(bus), START_LIMIT, "dbus-daemon")
            self._spawn("pipewire", ["pipewire"])
            _wait_for(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), START_LIMIT, "pipewire")
            self._spawn("wireplumber", ["wireplumber"])
            # wireplumber has no ready signal; it exits at once when it cannot run.
            time.sleep(0.05)
            self._check_alive()
        except Exception:
            self.stop()
            raise
        self.startup_seconds = time.time() - began

    def process(self, name):
        """The running session program `name` (dbus-daemon, pipewire, wireplumber)."""
        return [p for p in self.processes if p.name == name][0]

    def restart(self, name):
        """Starts `name` again after the test stopped or killed it."""
        argv = {"pipewire": ["pipewire"], "wireplumber": ["wireplumber"]}[name]
        old = self.process(name)
        if old.poll() is None:
            _stop(old)
        self.processes.remove(old)
        self._spawn(name, argv)
        if name == "pipewire":
            socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0")
            _wait_for(lambda: os.path.exists(socket), START_LIMIT, "pipewire")

    def _spawn(self, name, argv):
        log = open(os.path.join(self.root, name + ".log"), "wb")
        try:
            process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                       env=_child_env(), preexec_fn=_die_with_us)
        finally:
            log.close()
        process.name = name
        self.processes.append(process)
        return process

    def _check_alive(self):
        for process in self.processes:
            if process.poll() is not None:
                raise SessionError("%s exited with %s: %s" % (process.name, process.returncode,
                                                              self.log(process.name)[-2000:]))

    def answers(self, limit=ANSWER_LIMIT):
        """Whether the daemon answers a client that is not ours (pw-cli, one
        round trip) within `limit` seconds. A test that stopped it waits for
        this before it judges what Orvel sees: a daemon resumed on a loaded
        machine may take seconds to run again, and that is not Orvel's."""
        deadline = time.time() + limit
        while True:
            left = deadline - time.time()
            if left <= 0:
                return False
            try:
                done = subprocess.run(["pw-cli", "info", "0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      stdin=subprocess.DEVNULL, env=_child_env(), timeout=left)
            except subprocess.TimeoutExpired:
                return False
            if done.returncode == 0:
                return True
            time.sleep(0.05)

    def log(self, name):
        try:
            with open(os.path.join(self.root, name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except (IOError, OSError, TypeError):
            return ""

    def stop(self):
        for process in reversed(self.processes):
            _stop(process)
        self.processes = []
        for key, value in self.saved_env.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self.saved_env = {}
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None


class _Program(object):
    """A program of the session's in `self.process`: stop() asks it to end (and
    kills it past a limit), kill() ends it at once; either closes what _close()
    names."""

    def stop(self):
        _stop(self.process)
        self._close()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._close()


class Camera(_Program):
    """A virtual camera program publishing `name` with `modes`, each
    (format, width, height, fps); running until stop() or kill(). `option`:
    the program's own (stamp, bars, a chunk fault: oversize, short, offset,
    empty, ...), or a list of them (buffers=N, written=PATH, serial=S for its
    device's serial number, ...)."""

    def __init__(self, program, name, modes, option=None):
        self.name = name
        self.modes = modes
        mode_list = ",".join("%s:%dx%d@%d" % mode for mode in modes)
        options = list(option) if isinstance(option, (list, tuple)) else [option] if option else []
        argv = [program, name, mode_list] + options
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=_child_env(),
                                        preexec_fn=_die_with_us)
        deadline = time.time() + START_LIMIT
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.time()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                self.kill()
                raise SessionError("camera %s did not come up within %.0f s" % (name, START_LIMIT))
            chunk = os.read(self.process.stdout.fileno(), 1)
            if not chunk:
                self.process.wait()
                raise SessionError("camera %s exited: %s" % (name, self.process.stderr.read()))
            line += chunk
        if not line.startswith(b"ready"):
            self.kill()
            raise SessionError("camera %s said %r" % (name, line))

    def _close(self):
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()


class Producer(_Program):
    """A camera no one here wrote, in a process of its own that publishes the
    Video/Source node `name` while it runs: until stop() or kill(). Its output
    goes to `log` (a path), its input is `commands` (kept open: some programs
    end at the end of their input)."""

    def __init__(self, name, argv, log, commands=None, env=None):
        self.name = name
        with open(log, "ab") as out:
            self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                            env=env or _child_env(), preexec_fn=_die_with_us)
        if commands:
            self.process.stdin.write(commands.encode("utf-8"))
            self.process.stdin.flush()

    def _close(self):
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except (IOError, OSError):
                pass


def test_source_missing():
    """Why PipeWire's own video test source cannot run here, or None."""
    if not shutil.which("pw-cli"):
        return "pw-cli is not installed"
    if not glob.glob("/usr/lib/*/spa-0.2/videotestsrc/libspa-videotestsrc.so") + \
            glob.glob("/usr/lib/spa-0.2/videotestsrc/libspa-videotestsrc.so"):
        return "PipeWire's videotestsrc plug-in is not installed (libspa-0.2-modules)"
    return None


def test_source(session, name):
    """PipeWire's own video test source (SPA's videotestsrc in an adapter, as
    the daemon wraps a camera's), published as the camera `name` by a pw-cli
    that holds it: the node goes when the producer stops."""
    node = ("create-node adapter { factory.name=videotestsrc library.name=videotestsrc/libspa-videotestsrc "
            "node.name=orvel-test-source node.description=\"%s\" media.class=Video/Source }\n" % name)
    return Producer(name, ["pw-cli"], os.path.join(session.root, "pw-cli.log"), commands=node)


def gstreamer_missing():
    """Why GStreamer cannot publish a camera here, or None."""
    for tool in ("gst-launch-1.0", "gst-inspect-1.0"):
        if not shutil.which(tool):
            return "%s is not installed (gstreamer1.0-tools)" % tool
    for element, package in (("pipewiresink", "gstreamer1.0-pipewire"), ("videotestsrc", "gstreamer1.0-plugins-base"),
                             ("jpegenc", "gstreamer1.0-plugins-good")):
        found = subprocess.call(["gst-inspect-1.0", element], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=_child_env(), timeout=30)
        if found != 0:
            return "GStreamer's %s is not installed (%s)" % (element, package)
    return None


def gstreamer_camera(session, name, form, width, height, fps, pattern="smpte100"):
    """GStreamer's videotestsrc drawing `pattern` live into pipewiresink, which
    publishes it as the camera `name` (no spaces: the pipeline's own syntax),
    in the raw `form` (GStreamer's format name) or, for "MJPG", through jpegenc."""
    raw = "video/x-raw,width=%d,height=%d,framerate=%d/1" % (width, height, fps)
    if form == "MJPG":
        chain = [raw, "!", "jpegenc", "!", "image/jpeg,width=%d,height=%d,framerate=%d/1" % (width, height, fps)]
    else:
        chain = [raw.replace("video/x-raw", "video/x-raw,format=" + form)]
    argv = (["gst-launch-1.0", "-q", "videotestsrc", "pattern=" + pattern, "is-live=true", "!"] + chain +
            ["!", "pipewiresink", "mode=provide",
             "stream-properties=props,media.class=Video/Source,media.role=Camera,node.description=" + name])
    return Producer(name, argv, os.path.join(session.root, "gstreamer.log"))
