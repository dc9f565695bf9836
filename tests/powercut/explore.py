#!/usr/bin/env python3
"""The crash-state explorer: what a power cut during a change can leave on disk.

Each operation runs once as a real process under strace; its file-system calls (creates,
writes, renames, links, removals, mkdir, fsync) on the working folder are replayed on a model
of the disk, and from every prefix of the trace (the instant of the cut) the explorer builds
the disk states the cut could leave under two models:

ordered   ordered journaling (ext4's default data=ordered; NTFS as Windows documents it):
          the metadata operations (create, rename, link, unlink, mkdir) reach the disk in the
          order they were made, and every fsync commits all of them made before it; so the
          state holds a prefix of them, at least up to the last fsync. File data written and
          not flushed by an fsync of that file since may be missing or cut short.
weak      what POSIX promises and nothing more: an operation is durable only once the file
          it wrote (data) or the directory it changed (entries) was flushed by fsync after it.
          Any other operation of the prefix may be missing, and those left may reach the disk
          in any order: any subset of them persists, a write whole, cut short or not at all.
          A rename between two directories counts once both are flushed.

Each state is written into a fresh folder, the next start is run on it (the recovery of the
data directories, what else the operation's next start opens, then `routesales-data check`),
and the result is compared with the folder
after the whole operation (all new) and before it (all old); anything else is broken: mixed
files, a torn table, a committed change lost, a stray file the next start does not clean.
An operation that the program finishes by running it again (the archive) is run again on a
state that is neither, and counts as all new when that ends in the new folder.

Prints one line per operation and model:
  operation  model  states  all-old  all-new  broken
Exit status 0 when no state is broken (with --expect-broken: when some state is), 1 otherwise.
The number of states per line is bounded by --max-states (the states nearest the trace's
own order first, then a seeded sample); --max-states 0 tries every state built.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------- the trace


def decode(text):
    """The bytes of a strace string (-xx: every byte as \\xNN)."""
    return bytes.fromhex(text.replace("\\x", ""))


def split_args(s):
    args, depth, cur, quoted = [], 0, "", False
    i = 0
    while i < len(s):
        c = s[i]
        if quoted:
            cur += c
            if c == "\\":
                cur += s[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            cur += c
        elif c in "[{(<":
            depth += 1
            cur += c
        elif c in "]})>":
            depth -= 1
            cur += c
        elif c == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        args.append(cur.strip())
    return args


LINE = re.compile(r"^(\w+)\((.*)\)\s+= (-?\d+|\?)(<(.*)>)?")
FD_ARG = re.compile(r'^(-?\d+|AT_FDCWD)(<(.*)>)?$')
STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def fd_arg(arg):
    m = FD_ARG.match(arg)
    if not m:
        return None, None
    return m.group(1), decode(m.group(3)).decode("utf-8", "replace") if m.group(3) else None


def string_arg(arg):
    m = STRING.match(arg)
    return decode(m.group(1)) if m else None


def parse_trace(path):
    calls = []
    with open(path, encoding="ascii", errors="replace") as f:
        for line in f:
            m = LINE.match(line.strip())
            if not m or m.group(3) == "?" or int(m.group(3)) < 0:
                continue
            result_path = decode(m.group(5)).decode("utf-8", "replace") if m.group(5) else None
            calls.append((m.group(1), split_args(m.group(2)), int(m.group(3)), result_path))
    return calls


# ---------------------------------------------------------------- the disk model
#
# Nodes: a directory is a dict name -> node id, a file is its bytes. An operation is a tuple:
#   ("link", dir, name, node)  a new entry (create, mkdir, link)
#   ("unlink", dir, name)
#   ("rename", sdir, sname, ddir, dname, node)
#   ("write", node, offset, bytes), ("trunc", node, size)
# with the flushes ("fsync", node) between them.

METADATA = ("link", "unlink", "rename")


class Recorder:
    def __init__(self, root, cwd):
        self.root, self.cwd = os.path.realpath(root), cwd
        self.dirs, self.files = {}, {}  # node -> entries / bytes, as the process saw them
        self.next = 0
        self.initial_dirs, self.initial_files = {}, {}
        self.root_node = self.load(self.root)
        self.initial_dirs = {n: dict(e) for n, e in self.dirs.items()}
        self.initial_files = dict(self.files)
        self.ops = []
        self.fds = {}  # fd -> [node, offset]

    def new_node(self):
        self.next += 1
        return self.next

    def load(self, path):
        node = self.new_node()
        if os.path.isdir(path):
            self.dirs[node] = {name: self.load(os.path.join(path, name))
                               for name in sorted(os.listdir(path))}
        else:
            with open(path, "rb") as f:
                self.files[node] = f.read()
        return node

    def absolute(self, base, name):
        name = name.decode("utf-8", "replace") if isinstance(name, bytes) else name
        if not os.path.isabs(name):
            name = os.path.join(base or self.cwd, name)
        return os.path.normpath(name)

    def lookup(self, path):
        """(parent dir node, name, node or None); None when outside the root."""
        rel = os.path.relpath(path, self.root)
        if rel == ".":
            return None, None, self.root_node
        if rel.startswith(".."):
            return None
        parts = rel.split(os.sep)
        d = self.root_node
        for p in parts[:-1]:
            d = self.dirs.get(d, {}).get(p)
            if d is None or d not in self.dirs:
                return None
        return d, parts[-1], self.dirs[d].get(parts[-1])

    def at(self, dirfd, name):
        fd, dpath = fd_arg(dirfd)
        return self.absolute(dpath, name)

    def two_paths(self, plain, args):
        """lookup() of the source and target of rename/link (plain) or their *at forms."""
        if plain:
            src = self.absolute(None, string_arg(args[0]))
            dst = self.absolute(None, string_arg(args[1]))
        else:
            src = self.at(args[0], string_arg(args[1]))
            dst = self.at(args[2], string_arg(args[3]))
        return self.lookup(src), self.lookup(dst)

    def apply(self, op):
        kind = op[0]
        if kind == "link":
            self.dirs[op[1]][op[2]] = op[3]
        elif kind == "unlink":
            self.dirs[op[1]].pop(op[2], None)
        elif kind == "rename":
            self.dirs[op[1]].pop(op[2], None)
            self.dirs[op[3]][op[4]] = op[5]
        elif kind == "write":
            data = self.files[op[1]]
            data = data.ljust(op[2], b"\0")
            self.files[op[1]] = data[:op[2]] + op[3] + data[op[2] + len(op[3]):]
        elif kind == "trunc":
            self.files[op[1]] = self.files[op[1]][:op[2]].ljust(op[2], b"\0")
        self.ops.append(op)

    def record(self, call):
        name, args, ret, ret_path = call
        if name in ("open", "openat", "creat"):
            if name == "openat":
                path = self.at(args[0], string_arg(args[1]))
                flags = args[2]
            else:
                path = self.absolute(None, string_arg(args[0]))
                flags = args[1] if name == "open" else "O_CREAT|O_TRUNC"
            where = self.lookup(path)
            if where is None:
                return
            parent, base, node = where
            if node is None and "O_CREAT" in flags:
                node = self.new_node()
                self.files[node] = b""
                self.apply(("link", parent, base, node))
            elif node is not None and "O_TRUNC" in flags and node in self.files:
                self.apply(("trunc", node, 0))
            if node is not None:
                self.fds[ret] = [node, 0]
        elif name in ("write", "pwrite64", "writev", "pwritev", "pwritev2"):
            fd = int(fd_arg(args[0])[0])
            if fd not in self.fds or self.fds[fd][0] not in self.files:
                return
            node = self.fds[fd][0]
            if name.startswith("pwrite"):
                offset = int(args[-1] if name != "pwritev2" else args[-2])
            else:
                offset = self.fds[fd][1]
            if name in ("write", "pwrite64"):
                data = string_arg(args[1])[:ret]
            else:
                data = b"".join(decode(s) for s in STRING.findall(args[1]))[:ret]
            self.apply(("write", node, offset, data))
            if not name.startswith("pwrite"):
                self.fds[fd][1] = offset + len(data)
        elif name == "ftruncate":
            fd = int(fd_arg(args[0])[0])
            if fd in self.fds and self.fds[fd][0] in self.files:
                self.apply(("trunc", self.fds[fd][0], int(args[1])))
        elif name in ("lseek",):
            fd = int(fd_arg(args[0])[0])
            if fd in self.fds:
                self.fds[fd][1] = ret
        elif name in ("fsync", "fdatasync"):
            fd = int(fd_arg(args[0])[0])
            if fd in self.fds:
                self.ops.append(("fsync", self.fds[fd][0]))
        elif name in ("close",):
            self.fds.pop(int(fd_arg(args[0])[0]), None)
        elif name in ("rename", "renameat", "renameat2"):
            s, d = self.two_paths(name == "rename", args)
            if s is None or d is None or s[2] is None:
                return
            self.apply(("rename", s[0], s[1], d[0], d[1], s[2]))
        elif name in ("link", "linkat"):
            s, d = self.two_paths(name == "link", args)
            if s is None or d is None or s[2] is None:
                return
            self.apply(("link", d[0], d[1], s[2]))
        elif name in ("unlink", "unlinkat", "rmdir"):
            path = (self.at(args[0], string_arg(args[1])) if name == "unlinkat"
                    else self.absolute(None, string_arg(args[0])))
            w = self.lookup(path)
            if w is not None and w[2] is not None:
                self.apply(("unlink", w[0], w[1]))
        elif name in ("mkdir", "mkdirat"):
            path = (self.at(args[0], string_arg(args[1])) if name == "mkdirat"
                    else self.absolute(None, string_arg(args[0])))
            w = self.lookup(path)
            if w is not None and w[2] is None:
                node = self.new_node()
                self.dirs[node] = {}
                self.apply(("link", w[0], w[1], node))
        elif name in ("copy_file_range", "sendfile", "sendfile64"):
            raise SystemExit("explore: %s is not modelled; extend the recorder" % name)


TRACED = ("open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,lseek,fsync,"
          "fdatasync,close,rename,renameat,renameat2,link,linkat,unlink,unlinkat,rmdir,mkdir,"
          "mkdirat,copy_file_range,sendfile")


# ---------------------------------------------------------------- the crash states


def owners(op):
    """The nodes whose flush makes the operation durable."""
    if op[0] in ("link", "unlink"):
        return {op[1]}
    if op[0] == "rename":
        return {op[1], op[3]}
    return {op[1]}


def unflushed(ops, k):
    """Indexes of the operations among the first k not yet flushed under the weak model."""
    pending = []
    for i in range(k):
        op = ops[i]
        if op[0] == "fsync":
            pending = [(j, need - {op[1]}) for j, need in pending]
            pending = [(j, need) for j, need in pending if need]
        else:
            pending.append((i, set(owners(op))))
    return [j for j, _ in pending]


def state_choices(ops, k, model):
    """(ops of the prefix that surely persist, ops that may or may not) for a cut after k."""
    prefix = [i for i in range(k) if ops[i][0] != "fsync"]
    if model == "weak":
        maybe = set(unflushed(ops, k))
        return [i for i in prefix if i not in maybe], sorted(maybe)
    # ordered: metadata up to the last fsync surely; data until its own file's fsync.
    last_sync = max([i for i in range(k) if ops[i][0] == "fsync"], default=-1)
    data_maybe = set(j for j in unflushed(ops, k) if ops[j][0] not in METADATA)
    sure = [i for i in prefix if i not in data_maybe and (ops[i][0] not in METADATA
                                                          or i < last_sync)]
    maybe_meta = [i for i in prefix if ops[i][0] in METADATA and i > last_sync]
    return sure, maybe_meta + sorted(data_maybe)


def variants(ops, k, model, rng, sample):
    """Choices of the uncertain operations: each maps op index -> 'none' | 'cut' | 'all'."""
    sure, maybe = state_choices(ops, k, model)
    meta = [i for i in maybe if ops[i][0] in METADATA]
    data = [i for i in maybe if ops[i][0] not in METADATA]

    def choice(meta_kept, data_choice):
        c = {i: "all" for i in sure}
        for i in meta:
            c[i] = "all" if i in meta_kept else "none"
        c.update(data_choice)
        return c

    data_options = ["none", "cut", "all"]
    if model == "ordered":
        metas = [set(meta[:n]) for n in range(len(meta) + 1)]
    else:
        metas = [set(meta), set()]
        metas += [set(meta) - {i} for i in meta] + [{i} for i in meta]
    out = []
    all_data = {i: "all" for i in data}
    for m in metas:
        out.append(choice(m, all_data))
    for i in data:
        for opt in ("none", "cut"):
            d = dict(all_data)
            d[i] = opt
            out.append(choice(set(meta) if model == "weak" else metas[-1], d))
    out.append(choice(metas[0] if model == "ordered" else set(), {i: "none" for i in data}))
    for _ in range(sample):
        if model == "ordered":
            m = metas[rng.randrange(len(metas))]
        else:
            m = set(i for i in meta if rng.random() < 0.5)
        out.append(choice(m, {i: rng.choice(data_options) for i in data}))
    return out


def build(rec, choice):
    """The disk (dirs, files) that holds the initial folder plus the chosen operations."""
    dirs = {n: dict(e) for n, e in rec.initial_dirs.items()}
    files = dict(rec.initial_files)
    for i in sorted(choice):
        how = choice[i]
        op = rec.ops[i]
        if how == "none":
            continue
        kind = op[0]
        if kind == "link":
            if op[3] not in dirs and op[3] not in files:
                # a new node: a directory when the recorder made one
                if op[3] in rec.dirs:
                    dirs[op[3]] = {}
                else:
                    files[op[3]] = b""
            dirs.setdefault(op[1], {})[op[2]] = op[3]
        elif kind == "unlink":
            dirs.setdefault(op[1], {}).pop(op[2], None)
        elif kind == "rename":
            dirs.setdefault(op[1], {}).pop(op[2], None)
            dirs.setdefault(op[3], {})[op[4]] = op[5]
        elif kind == "write":
            data = op[3] if how == "all" else op[3][:len(op[3]) // 2]
            old = files.get(op[1], b"").ljust(op[2], b"\0")
            files[op[1]] = old[:op[2]] + data + old[op[2] + len(data):]
        elif kind == "trunc":
            files[op[1]] = files.get(op[1], b"")[:op[2]].ljust(op[2], b"\0")
    # Nodes created by the operation start empty: a directory's entries and a file's data
    # come only from the chosen operations.
    tree = {}

    def walk(node, path, seen):
        if node in seen:
            return
        for name, child in sorted(dirs.get(node, {}).items()):
            p = path + "/" + name if path else name
            if child in rec.dirs:
                tree[p] = None
                walk(child, p, seen | {node})
            else:
                tree[p] = files.get(child, b"")
    walk(rec.root_node, "", set())
    return tree


def write_tree(tree, folder):
    os.makedirs(folder)
    for p in sorted(tree):
        full = os.path.join(folder, p)
        if tree[p] is None:
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(tree[p])


def read_tree(folder):
    tree = {}
    for base, dirnames, filenames in os.walk(folder):
        for d in dirnames:
            tree[os.path.relpath(os.path.join(base, d), folder)] = None
        for f in filenames:
            with open(os.path.join(base, f), "rb") as fh:
                tree[os.path.relpath(os.path.join(base, f), folder)] = fh.read()
    return tree


def key(tree):
    h = hashlib.sha256()
    for p in sorted(tree):
        h.update(p.encode() + b"\0" + (b"D" if tree[p] is None else b"F" + tree[p]) + b"\0")
    return h.hexdigest()


# ---------------------------------------------------------------- the operations

LEFTOVER = re.compile(r"^backups/\d{4}-\d{2}-\d{2}(-\d{6})?\.partial(/|$)"
                      r"|^backups/before-restore-[0-9-]+\.partial(/|$)")


class Explorer:
    def __init__(self, opts):
        self.o = opts
        self.tool, self.driver = os.path.abspath(opts.data_tool), os.path.abspath(opts.driver)

    def run(self, argv, cwd, env=None):
        e = dict(os.environ)
        e.pop("RS_PLANT_FAULT", None)
        e.update(env or {})
        return subprocess.run(argv, cwd=cwd, env=e, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)

    def next_start(self, root, op):
        """The recovery, then the check; the check's exit status and the folder after them."""
        dirs = [os.path.join(root, d) for d in ["data"] + op.get("recover", [])]
        r = self.run([self.driver, "recover"] + dirs, root)
        if r.returncode != 0:
            return "recovery failed: " + r.stderr.decode(errors="replace").strip(), None
        for step in op.get("start", []):
            r = self.run([a.format(root=root, tool=self.tool, driver=self.driver)
                          for a in step], root)
            if r.returncode != 0:
                return "start failed: " + r.stderr.decode(errors="replace").strip(), None
        c = self.run([self.tool, "check", os.path.join(root, "data")], root)
        tree = {p: v for p, v in read_tree(root).items() if not LEFTOVER.match(p)}
        return c.returncode, tree

    def explore(self, op, models):
        work = tempfile.mkdtemp(prefix="powercut-" + op["name"] + "-", dir=self.o.work)
        try:
            return self._explore(op, models, work)
        finally:
            if not self.o.keep:
                shutil.rmtree(work, ignore_errors=True)

    def _explore(self, op, models, work):
        before = os.path.join(work, "before")
        os.makedirs(before)
        shutil.copytree(self.o.fixture, os.path.join(before, "data"))
        for step in op.get("setup", []):
            r = self.run([a.format(root=before, tool=self.tool, driver=self.driver)
                          for a in step], before)
            if r.returncode != 0:
                raise SystemExit("explore: setup of %s failed: %s" % (op["name"], r.stderr))
        for name, text in op.get("files", {}).items():
            with open(os.path.join(before, name), "w") as f:
                f.write(text)
        snapshot = read_tree(before)
        rec = Recorder(before, before)
        trace = os.path.join(work, "trace")
        argv = [a.format(root=before, tool=self.tool, driver=self.driver) for a in op["argv"]]
        env = {"RS_PLANT_FAULT": os.environ["RS_PLANT_FAULT"]} if "RS_PLANT_FAULT" in os.environ \
            else {}
        # The leak checker stops the program's threads with ptrace, which strace holds already.
        env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        r = self.run(["strace", "-qq", "-y", "-xx", "-s", "16777216", "-e", "trace=" + TRACED,
                      "-o", trace, "--"] + argv, before, env)
        if r.returncode != 0:
            raise SystemExit("explore: %s failed: %s" % (op["name"], r.stderr.decode()))
        for call in parse_trace(trace):
            rec.record(call)
        after = read_tree(before)
        modelled = {p: v for p, v in build(rec, {i: "all" for i in range(len(rec.ops))
                                                  if rec.ops[i][0] != "fsync"}).items()}
        if modelled != after:
            diff = sorted(set(modelled.items()) ^ set(after.items()))[:3]
            raise SystemExit("explore: the model of %s does not end where the operation did: %s"
                             % (op["name"], [d[0] for d in diff]))

        # Every state is built where the operation ran: the archive's marker names the path.
        def reference(tree, name):
            shutil.rmtree(before)
            write_tree(tree, before)
            return self.next_start(before, op)
        old, new = reference(snapshot, "old"), reference(after, "new")
        if old[1] == new[1]:
            raise SystemExit("explore: %s changed nothing" % op["name"])
        may_add = [re.compile(p) for p in op.get("old_may_add", [])]

        def old_with_extras(tree):
            extra = set(tree) - set(old[1])
            if not all(any(p.match(x) for p in may_add) for x in extra):
                return False
            return all(tree.get(p, 0) == v for p, v in old[1].items())

        lines = []
        for model in models:
            rng = random.Random(1)
            seen, states = set(), []
            n = len(rec.ops)
            for k in range(n + 1):
                for choice in variants(rec.ops, k, model, rng, self.o.sample):
                    tree = build(rec, choice)
                    h = key(tree)
                    if h not in seen:
                        seen.add(h)
                        states.append((k, tree))
            total = len(states)
            if self.o.max_states and len(states) > self.o.max_states:
                # Spread over the whole trace, so every instant of the change has its states.
                step = len(states) / self.o.max_states
                states = [states[int(i * step)] for i in range(self.o.max_states)]
            counts = {"old": 0, "new": 0, "broken": 0}
            for idx, (k, tree) in enumerate(states):
                folder = before
                shutil.rmtree(folder)
                write_tree(tree, folder)
                rc, got = self.next_start(folder, op)
                verdict = None
                if got is not None and rc == new[0] and got == new[1]:
                    verdict = "new"
                elif got is not None and rc == old[0] and old_with_extras(got) and k < n:
                    # once the operation has ended its change must stay
                    verdict = "old"
                elif got is not None and "resume" in op:
                    self.run([a.format(root=folder, tool=self.tool, driver=self.driver)
                              for a in op["resume"]], folder)
                    rc2, got2 = self.next_start(folder, op)
                    if rc2 == new[0] and got2 == new[1]:
                        verdict = "new"
                    elif got2 is not None:
                        got = got2  # what is wrong after the run again
                if verdict is None:
                    verdict = "broken"
                    if self.o.verbose:
                        why = rc if got is None else describe(got, old[1], new[1])
                        print("  broken: %s %s cut after %d of %d calls: %s"
                              % (op["name"], model, k, n, why), file=sys.stderr)
                counts[verdict] += 1
                if verdict == "broken" and self.o.keep:
                    shutil.copytree(folder, os.path.join(work, "broken-%s-%d" % (model, idx)))
            lines.append((op["name"], model, len(states), counts["old"], counts["new"],
                          counts["broken"], total))
        return lines


def describe(got, old, new):
    parts = []
    for p in sorted(set(got) | set(new) | set(old)):
        g, o, w = got.get(p, "-"), old.get(p, "-"), new.get(p, "-")
        if g == o == w:
            continue
        parts.append("%s %s" % (p, "missing" if g == "-" else "old" if g == o else
                                "new" if g == w else "other"))
    return ", ".join(parts[:8])


TODAY = "2026-12-15"

OPERATIONS = [
    {"name": "sale",
     "argv": ["{driver}", "sale", "{root}/", "2", "1", "3"]},
    {"name": "payment",
     "argv": ["{driver}", "payment", "{root}/", "1", "12.50"]},
    {"name": "import",
     "setup": [["sh", "-c", "'{tool}' export '{root}/data/payments.xml' > '{root}/p.csv'"],
               ["sh", "-c", "tail -n 1 '{root}/p.csv' | sed 's/^[0-9]*/900/' >> '{root}/p.csv'"]],
     "argv": ["{tool}", "import", "--force", "{root}/p.csv", "{root}/data/payments.xml"]},
    {"name": "normalize",
     "setup": [["sh", "-c", "sed -i 's/\\r//; s/^ *//' '{root}/data/sales.xml' "
                "'{root}/data/sale_items.xml'"]],
     "argv": ["{tool}", "normalize", "{root}/data/sales.xml", "{root}/data/sale_items.xml"]},
    {"name": "backup",
     "argv": ["{tool}", "backup", "{root}/data", "{root}/backups/" + TODAY],
     "old_may_add": [r"^backups$"]},
    {"name": "restore",
     "setup": [["{tool}", "backup", "{root}/data", "{root}/backups/" + TODAY],
               ["{driver}", "payment", "{root}/", "1", "7"]],
     "argv": ["{tool}", "restore", "{root}/backups/" + TODAY, "{root}/data"],
     # A complete copy of the data as it still is loses nothing.
     "old_may_add": [r"^backups/before-restore-[0-9-]+(/|$)"]},
    {"name": "archive",
     "setup": [["{driver}", "payment", "{root}/", "1", "3"],
               ["{driver}", "payment", "{root}/", "1", "4"]],
     "argv": ["{tool}", "archive", "{root}/data", "--before", "2100-01-01"],
     "recover": ["archive"],
     "resume": ["{tool}", "archive", "{root}/data", "--before", "2100-01-01"],
     "old_may_add": [r"^archive$"]},
    {"name": "article",
     "argv": ["{driver}", "article", "{root}/", "1", "Renamed article"]},
    {"name": "customer",
     "argv": ["{driver}", "customer", "{root}/", "1", "Renamed customer"]},
    {"name": "company",
     "argv": ["{driver}", "company", "{root}/", "2001"]},
    # The office's database lies beside the folder explored: only the device's files are cut.
    {"name": "sync",
     "setup": [["sh", "-c", "printf 'id,name,price\\n,Tea,2.5\\n' > '{root}/../a.csv'"],
               ["{tool}", "office", "import", "articles", "{root}/../a.csv",
                "--db", "{root}/../office.db"],
               ["{tool}", "sync", "{root}/data", "--salesman", "3", "--db", "{root}/../office.db"],
               ["sh", "-c", "printf 'id,price\\n1,2.75\\n2,1.99\\n' > '{root}/../p.csv'; "
                "printf 'id,name\\n,New customer\\n' > '{root}/../c.csv'; "
                "printf 'article_id,quantity\\n1,12\\n2,-1\\n' > '{root}/../l.csv'"],
               ["{tool}", "office", "import", "articles", "{root}/../p.csv",
                "--db", "{root}/../office.db"],
               ["{tool}", "office", "import", "customers", "{root}/../c.csv", "--salesman", "3",
                "--db", "{root}/../office.db"],
               ["{tool}", "office", "load", "{root}/../l.csv", "--salesman", "3",
                "--db", "{root}/../office.db"]],
     "argv": ["{driver}", "sync", "{root}/data", "3", "{root}/../office.db"]},
]

# The sender's print-job journal beside the program, one line per save a print makes of it;
# its next start is the next print, which opens it (and must still read it).
JOURNAL = "{root}/fiscal_journal.txt"
for step, before in [("queue", ["queue"]), ("sent", ["queue"]), ("printed", ["queue", "sent"]),
                     ("aside", ["queue"])]:
    OPERATIONS.append({
        "name": "journal-" + step,
        "setup": [["{driver}", "journal", JOURNAL] + ([s, "earlier"] if s == "queue" else [s])
                  for s in before],
        "argv": ["{driver}", "journal", JOURNAL, step] + (["later"] if step == "queue" else []),
        "start": [["{driver}", "journal-start", JOURNAL]]})


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data-tool", required=True)
    p.add_argument("--driver", required=True)
    p.add_argument("--fixture", required=True, help="a data directory to start from")
    p.add_argument("--work", default=None, help="folder for the states (default: a temp)")
    p.add_argument("--operations", default=None, help="comma-separated; default all")
    p.add_argument("--models", default="ordered,weak")
    p.add_argument("--max-states", type=int, default=120,
                   help="states tried per operation and model; 0 for all")
    p.add_argument("--sample", type=int, default=4,
                   help="random choices per instant besides the nearest ones")
    p.add_argument("--expect-broken", action="store_true",
                   help="succeed only when some state is broken (a planted fault)")
    p.add_argument("--keep", action="store_true", help="keep the broken states' folders")
    p.add_argument("-v", "--verbose", action="store_true", help="describe each broken state")
    o = p.parse_args()
    if o.work:
        os.makedirs(o.work, exist_ok=True)
    ops = OPERATIONS
    if o.operations:
        wanted = o.operations.split(",")
        ops = [op for op in OPERATIONS if op["name"] in wanted]
    ex = Explorer(o)
    print("%-15s %-8s %7s %8s %8s %7s" % ("operation", "model", "states", "all-old", "all-new",
                                         "broken"))
    broken = 0
    for op in ops:
        for line in ex.explore(op, o.models.split(",")):
            print("%-15s %-8s %7d %8d %8d %7d" % line[:6]
                  + ("   (of %d built)" % line[6] if line[6] != line[2] else ""))
            sys.stdout.flush()
            broken += line[5]
    if o.expect_broken:
        return 0 if broken else 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
