"""Replacing a page: which files may be replaced, by rename or by copy, who
may replace them, and what another user or program does meanwhile."""
from support import *  # noqa: F401,F403 (the shared texts, helpers and folder)


class Replacing(ScriptFolder):
    """A page is replaced whole or not at all, and never where it must not be."""

    @unittest.skipUnless(LINUX, "makes links")
    def test_a_link_stays_a_link_to_the_replaced_page(self):
        self.put("scene.txt")
        os.mkdir(self.dir / "pages")
        self.put("pages/real.htm", OLD_PAGE)
        os.symlink("pages/real.htm", self.dir / "link.htm")
        self.expect(["scene.txt", "link.htm"], 0, BANNER + DONE,
                    {"scene.txt": SCRIPT, "pages/real.htm": page_titled("link.htm")})
        self.assertTrue((self.dir / "link.htm").is_symlink())

    @unittest.skipUnless(LINUX, "POSIX permission bits")
    def test_permission_bits(self):
        self.put("scene.txt")
        self.put("kept.htm", OLD_PAGE)
        os.chmod(self.dir / "kept.htm", 0o640)
        for name, mode in [("kept.htm", 0o640), ("new.htm", 0o644)]:
            with self.subTest(name=name):
                status, _ = self.run_taletab("scene.txt", name, before=lambda: os.umask(0o022))
                self.assertEqual(status, 0)
                self.assertEqual(stat.S_IMODE((self.dir / name).stat().st_mode), mode)

    # The page would be the script itself

    def test_page_that_is_the_script_is_refused(self):
        self.put("scene.txt")
        for args, stdout in [
            (["scene.txt", "./scene.txt"], message(PAGE_IS_SCRIPT, "./scene.txt")),
            (["scene.txt", "scene.txt"], message(PAGE_IS_SCRIPT, "scene.txt")),
        ]:
            with self.subTest(args=args):
                self.expect(args, 3, BANNER + stdout, {"scene.txt": SCRIPT})

    def test_script_named_like_the_default_page_is_refused(self):
        self.put("permoa.htm")
        self.expect(["permoa.htm"], 3, BANNER + DEFAULTED + message(PAGE_IS_SCRIPT, "permoa.htm"),
                    {"permoa.htm": SCRIPT})

    def test_page_hard_linked_to_the_script_is_refused(self):
        self.put("scene.txt")
        os.link(self.dir / "scene.txt", self.dir / "hard.htm")
        self.expect(["scene.txt", "hard.htm"], 3, BANNER + message(PAGE_IS_SCRIPT, "hard.htm"),
                    {"scene.txt": SCRIPT, "hard.htm": SCRIPT})

    @unittest.skipUnless(LINUX, "makes a symbolic link")
    def test_page_symlinked_to_the_script_is_refused(self):
        self.put("scene.txt")
        os.symlink("scene.txt", self.dir / "soft.htm")
        self.expect(["scene.txt", "soft.htm"], 3, BANNER + message(PAGE_IS_SCRIPT, "soft.htm"),
                    {"scene.txt": SCRIPT})

    # A file that is not a page is never replaced

    def test_a_file_that_is_not_a_page_is_refused(self):
        for label, args, files in [
            ("a second script", ["act1.txt", "act2.txt"], {"act1.txt": SCRIPT, "act2.txt": SCRIPT}),
            ("the page named first", ["scene.htm", "scene.txt"], {"scene.htm": OLD_PAGE, "scene.txt": SCRIPT}),
            ("text that names a tag later", ["scene.txt", "page.htm"],
             {"scene.txt": SCRIPT, "page.htm": b"notes: <html> goes first"}),
            ("a tag cut short", ["scene.txt", "page.htm"], {"scene.txt": SCRIPT, "page.htm": b"  <htm"}),
            ("a byte order mark, then text", ["scene.txt", "page.htm"],
             {"scene.txt": SCRIPT, "page.htm": b"\xef\xbb\xbfplain text"}),
            ("white space only", ["scene.txt", "page.htm"], {"scene.txt": SCRIPT, "page.htm": b" \r\n\t"}),
        ]:
            with self.subTest(label):
                for name, data in files.items():
                    self.put(name, data)
                self.expect(args, 3, BANNER + message(PAGE_NOT_HTML, args[1]), files)
                for name in files:
                    os.remove(self.dir / name)

    def test_a_script_named_like_the_default_page_is_not_replaced(self):
        self.put("scene.txt")
        self.put("permoa.htm", b"another script\tkept")
        self.expect(["scene.txt"], 3, BANNER + DEFAULTED + message(PAGE_NOT_HTML, "permoa.htm"),
                    {"scene.txt": SCRIPT, "permoa.htm": b"another script\tkept"})

    def test_a_page_or_an_empty_file_is_replaced(self):
        self.put("scene.txt")
        for label, old in [
            ("a byte order mark and a doctype", b"\xef\xbb\xbf<!DOCTYPE html>\r\n<html><body>old"),
            ("white space and an upper-case tag", b"\r\n \t\f<HTML lang=ja>old"),
            ("a lower-case doctype", b"<!doctype html><title>old</title>"),
            ("an XHTML page, its doctype over lines",
             b'<?xml version="1.0"?>\n<!DOCTYPE html\n     PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"\n'
             b'     "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">\n<html>old'),
            ("an empty file", b""),
        ]:
            with self.subTest(label):
                self.put("page.htm", old)
                self.expect(["scene.txt", "page.htm"], 0, BANNER + DONE,
                            {"scene.txt": SCRIPT, "page.htm": page_titled("page.htm")})

    # Who may replace a page

    @needs_root("runs the program as another user")
    def test_a_page_the_user_may_not_write_is_refused(self):
        self.put("scene.txt")
        os.chmod(self.dir, 0o1777)  # a shared folder, like /tmp
        for label, owner, mode in [("a read-only page", NOBODY, 0o444), ("another user's page", 0, 0o644)]:
            with self.subTest(label):
                self.put("page.htm", OLD_PAGE)
                os.chown(self.dir / "page.htm", owner, owner)
                os.chmod(self.dir / "page.htm", mode)
                self.expect(["scene.txt", "page.htm"], 3,
                            BANNER + message(PAGE_NOT_CREATED, "page.htm") + NO_PERMISSION,
                            {"scene.txt": SCRIPT, "page.htm": OLD_PAGE}, before=as_nobody)
                status = (self.dir / "page.htm").stat()
                self.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (owner, mode))
        os.chmod(self.dir, 0o755)
        with self.subTest("a new page in a folder the user may not write"):
            self.expect(["scene.txt", "new.htm"], 3, BANNER + message(PAGE_NOT_CREATED, "new.htm") + NO_PERMISSION,
                        {"scene.txt": SCRIPT, "page.htm": OLD_PAGE}, before=as_nobody)

    @needs_root("root writes what its permission bits forbid")
    def test_root_replaces_a_read_only_page(self):
        self.put("scene.txt")
        self.put("page.htm", OLD_PAGE)
        os.chown(self.dir / "page.htm", NOBODY, NOBODY)
        os.chmod(self.dir / "page.htm", 0o444)
        self.expect(["scene.txt", "page.htm"], 0, BANNER + DONE,
                    {"scene.txt": SCRIPT, "page.htm": page_titled("page.htm")})
        status = (self.dir / "page.htm").stat()
        self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)), (NOBODY, NOBODY, 0o444),
                         "the page keeps its owner, group and mode")

    # Where a rename would change the page, the new page is copied into it

    def copy_in_cases(self):
        """(label, setup, user) for pages that a renamed new file could not be:
        each setup shapes the page.htm it is given and returns, as a function,
        the check of what must still hold of it afterwards."""

        def hard_linked():
            os.link(self.dir / "page.htm", self.dir / "other.htm")
            return lambda: self.assertEqual((self.dir / "other.htm").read_bytes(),
                                            (self.dir / "page.htm").read_bytes())

        def access_list():
            subprocess.run(["setfacl", "-m", "u:nobody:rw", self.dir / "page.htm"], check=True)
            return lambda: self.assertIn(b"user:nobody:rw-", subprocess.run(
                ["getfacl", "-p", self.dir / "page.htm"], check=True, capture_output=True).stdout)

        def another_users_page():
            os.chmod(self.dir, 0o777)  # without the sticky bit, which would refuse the rename
            os.chmod(self.dir / "page.htm", 0o666)
            return lambda: self.assertEqual((self.dir / "page.htm").stat().st_uid, 0)

        def folder_not_writable():
            os.chmod(self.dir / "page.htm", 0o666)
            return lambda: None

        cases = [("a hard-linked page", hard_linked, None)]
        if ROOT:
            cases += [("an access list", access_list, None),
                      ("another user's page in a folder all may write", another_users_page, as_nobody),
                      ("a folder the user may not write", folder_not_writable, as_nobody)]
        return cases

    def prepare_copy_in(self, setup):
        """Makes the page and its folder for one copy-in case; returns the
        check of what must hold afterwards and the program's environment,
        whose TMPDIR is a folder of the test's, open to every user."""
        for name in os.listdir(self.dir):
            os.remove(self.dir / name)  # the folder's files from the case before
        os.chmod(self.dir, 0o755)
        self.put("page.htm", LONG_OLD_PAGE)
        holds = setup()
        return holds, dict(os.environ, TMPDIR=self.scratch_folder())

    @unittest.skipUnless(LINUX, "POSIX links, access lists and permissions")
    def test_a_page_that_a_rename_would_change_is_copied_into(self):
        for label, setup, user in self.copy_in_cases():
            with self.subTest(label):
                holds, env = self.prepare_copy_in(setup)
                inode = (self.dir / "page.htm").stat().st_ino
                scene = self.scratch_folder() + "/scene.txt"
                Path(scene).write_bytes(SCRIPT)
                self.assertEqual(self.run_taletab(scene, "page.htm", before=user, env=env), (0, BANNER + DONE))
                self.assertEqual((self.dir / "page.htm").read_bytes(), page_titled("page.htm"))
                self.assertEqual((self.dir / "page.htm").stat().st_ino, inode, "the page is the same file")
                holds()
                self.assertEqual(leftovers(self.dir) + leftovers(env["TMPDIR"]), [])

    @unittest.skipUnless(LINUX, "POSIX links, access lists and permissions")
    def test_a_failure_before_the_copy_leaves_the_old_page(self):
        def small_file_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        for label, setup, user in self.copy_in_cases():
            for fault in ["a read error", "a file-size limit"]:
                with self.subTest(label, fault=fault):
                    _, env = self.prepare_copy_in(setup)
                    if fault == "a read error":
                        script, stdout, limit = "/proc/self/mem", message(SCRIPT_READ_FAILED, "/proc/self/mem"), None
                    else:
                        script, stdout, limit = env["TMPDIR"] + "/long.txt", message(PAGE_WRITE_FAILED, "page.htm"), \
                            small_file_limit
                        Path(script).write_bytes(SCRIPT * 5000)
                    steps = [step for step in (limit, user) if step]
                    status, got = self.run_taletab(script, "page.htm", before=lambda: [step() for step in steps],
                                                   env=env)
                    self.assertEqual((status, got), (4, BANNER + stdout))
                    self.assertEqual((self.dir / "page.htm").read_bytes(), LONG_OLD_PAGE)
                    self.assertEqual(leftovers(self.dir) + leftovers(env["TMPDIR"]), [])

    @needs_root("mounts a small file system")
    def test_a_file_system_out_of_inodes_takes_the_page_by_copy(self):
        self.put("scene.txt")
        full = self.dir / "full"
        full.mkdir()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=3", "tmpfs", full],
                          capture_output=True).returncode != 0:
            self.skipTest("mount is not permitted here")
        self.addCleanup(subprocess.run, ["umount", full], check=True)
        (full / "page.htm").write_bytes(OLD_PAGE)
        for _ in range(3):  # every inode taken: the folder takes no new file
            try:
                (full / f"filler{_}").write_bytes(b"")
            except OSError:
                break
        env = dict(os.environ, TMPDIR=self.scratch_folder())
        inode = (full / "page.htm").stat().st_ino
        self.assertEqual(self.run_taletab("scene.txt", "full/page.htm", env=env), (0, BANNER + DONE))
        self.assertEqual((full / "page.htm").read_bytes(), page_titled("full/page.htm"))
        self.assertEqual((full / "page.htm").stat().st_ino, inode)
        self.assertEqual(self.run_taletab("scene.txt", "full/new.htm", env=env),
                         (3, BANNER + message(PAGE_NOT_CREATED, "full/new.htm") + DISK_FULL))
        self.assertEqual(leftovers(self.dir) + leftovers(env["TMPDIR"]), [])

    @needs_root("bind-mounts a file")
    def test_a_bind_mounted_page_is_copied_into(self):
        self.put("scene.txt")
        self.put("source.htm", OLD_PAGE)
        self.put("page.htm", b"")
        if subprocess.run(["mount", "--bind", self.dir / "source.htm", self.dir / "page.htm"],
                          capture_output=True).returncode != 0:
            self.skipTest("mount is not permitted here")
        self.addCleanup(subprocess.run, ["umount", self.dir / "page.htm"], check=True)
        # The rename fails (EBUSY): the page is copied in through the mount instead.
        self.assertEqual(self.run_taletab("scene.txt", "page.htm"), (0, BANNER + DONE))
        self.assertEqual((self.dir / "source.htm").read_bytes(), page_titled("page.htm"))
        self.assertEqual(leftovers(self.dir), [])

    @needs_root("a root run in a directory another user owns")
    def test_a_name_swapped_for_a_link_while_the_run_is_held_is_never_followed(self):
        secret = self.root_only_file()
        for swapped in ["the page", "the temporary file"]:
            with self.subTest(swapped):
                self.fresh_directory(owner=NOBODY)
                self.put("page.htm", LONG_OLD_PAGE)
                os.link(self.dir / "page.htm", self.dir / "other.htm")  # copied into, at the end of the run
                for name in ["page.htm", "other.htm"]:
                    os.chown(self.dir / name, NOBODY, NOBODY)
                with self.held_run("page.htm"):
                    victim = self.dir / "page.htm" if swapped == "the page" else Path(leftovers(self.dir)[0])
                    # The directory's owner puts a link to root's file in the name's place.
                    subprocess.run(["sh", "-c", 'rm -f "$1" && ln -s "$2" "$1"', "sh", victim, secret],
                                   preexec_fn=as_nobody, check=True)
                self.assertEqual(self.outcome, (0, BANNER + DONE, b""))
                self.assertEqual(secret.read_bytes(), self.SECRET)
                # The page taken over is the file examined, which the other link still reaches.
                self.assertEqual((self.dir / "other.htm").read_bytes(), page_titled("page.htm"))
                self.assertEqual(leftovers(self.dir), [])

    @unittest.skipUnless(LINUX, "POSIX permissions")
    def test_the_temporary_file_is_private_until_it_takes_the_name(self):
        def linked():
            os.link(self.dir / "page.htm", self.dir / "other.htm")

        def another_users():
            os.chmod(self.dir, 0o777)

        cases = [("renamed", lambda: None, None), ("copied into", linked, None)]
        if ROOT:
            cases.append(("another user's page, copied into", another_users, as_nobody))
        for label, setup, user in cases:
            with self.subTest(label):
                self.fresh_directory()
                self.put("page.htm", OLD_PAGE)
                os.chmod(self.dir / "page.htm", 0o666)
                setup()
                with self.held_run("page.htm", before=user):
                    made = os.stat(leftovers(self.dir)[0])
                    self.assertEqual(stat.S_IMODE(made.st_mode), 0o600)
                    self.assertEqual(made.st_uid, NOBODY if user else os.geteuid())
                self.assertEqual(self.outcome, (0, BANNER + DONE, b""))
                self.assertEqual((self.dir / "page.htm").read_bytes(), page_titled("page.htm"))
                self.assertEqual(stat.S_IMODE((self.dir / "page.htm").stat().st_mode), 0o666)
                self.assertEqual(leftovers(self.dir), [])

    # strace holds the run at its n-th call of a kind, counted in the static program: a dynamically
    # linked one's loader makes calls of its own first.
    @needs_root("runs as another user")
    @unittest.skipUnless(STATIC and shutil.which("strace"), "held by strace, which counts the static program's calls")
    def test_the_temporary_file_stays_private_while_it_is_copied_into_another_users_page(self):
        # Another user's page that others may write: the temporary file must not let them
        # write into the new page, nor read it, while its bytes are copied in.
        os.chmod(self.dir, 0o777)
        self.put("page.htm", OLD_PAGE)
        os.chmod(self.dir / "page.htm", 0o606)
        scene = self.scratch_folder() + "/scene.txt"
        Path(scene).write_bytes(SCRIPT)
        # The copy's first read is the run's second pread (the first reads the page's head):
        # strace holds the run there for a moment.
        process = subprocess.Popen(
            ["strace", "-qq", "-o", "/dev/null", "-e", "trace=pread64", "-e",
             "inject=pread64:delay_enter=1500000:when=2", BINARY, scene, "page.htm"],
            cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=as_nobody)
        for _ in range(1000):
            if leftovers(self.dir) or process.poll() is not None:
                break
            time.sleep(0.005)
        modes = [stat.S_IMODE(os.stat(name).st_mode) for name in leftovers(self.dir)]
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stdout, stderr), (0, BANNER + DONE, b""))
        self.assertEqual(modes, [0o600])
        self.assertEqual((self.dir / "page.htm").read_bytes(), page_titled("page.htm"))
        self.assertEqual(stat.S_IMODE((self.dir / "page.htm").stat().st_mode), 0o606)

    @unittest.skipUnless(LINUX and shutil.which("setfacl"), "access lists")
    def test_a_new_page_gets_the_mode_any_new_file_gets_there(self):
        self.put("scene.txt")
        previous = os.umask(0o022)
        self.addCleanup(os.umask, previous)
        for label, default_list in [("the umask", None), ("a default access list", "u::rw,g::r,o::-,u:nobody:rw"),
                                    ("a default access list of 70 entries",
                                     "u::rw,g::r,o::-," + ",".join(f"u:{20000 + n}:r" for n in range(70)))]:
            with self.subTest(label):
                directory = self.dir / label.replace(" ", "-")
                directory.mkdir()
                if default_list:
                    subprocess.run(["setfacl", "-d", "-m", default_list, directory], check=True)
                (directory / "touched.htm").write_bytes(b"")  # made as any program makes a file
                self.assertEqual(self.run_taletab("scene.txt", f"{directory.name}/page.htm",
                                                  before=lambda: os.umask(0o022)), (0, BANNER + DONE))

                def access(name):
                    return subprocess.run(["getfacl", "-c", "-p", directory / name], check=True,
                                          capture_output=True).stdout

                self.assertEqual(access("page.htm"), access("touched.htm"))
                self.assertEqual(stat.S_IMODE((directory / "page.htm").stat().st_mode),
                                 stat.S_IMODE((directory / "touched.htm").stat().st_mode))

    @needs_root("mounts a small file system")
    def test_a_copy_the_disk_has_no_room_for_leaves_the_old_page(self):
        # No inode left for a temporary file beside the page: it is made in TMPDIR, then copied in.
        small = self.mount_small("small", "size=512k,nr_inodes=4")
        (small / "page.htm").write_bytes(LONG_OLD_PAGE)
        os.link(small / "page.htm", small / "other.htm")
        for number in range(4):
            try:
                (small / f"filler{number}").write_bytes(b"")
            except OSError:
                break
        self.put("long.txt", SCRIPT * 400)  # a page of about 1.5 MB
        env = dict(os.environ, TMPDIR=self.scratch_folder())
        self.assertEqual(self.run_taletab("long.txt", "small/page.htm", env=env),
                         (4, BANNER + message(PAGE_WRITE_FAILED, "small/page.htm") + DISK_FULL))
        self.assertEqual((small / "page.htm").read_bytes(), LONG_OLD_PAGE)
        self.assertEqual(leftovers(self.dir) + leftovers(env["TMPDIR"]), [])

    @unittest.skipUnless(LINUX, "FIFOs and file locks")
    def test_two_runs_copy_into_one_page_one_after_the_other(self):
        self.put("page.htm", OLD_PAGE)
        os.link(self.dir / "page.htm", self.dir / "other.htm")
        other_script = sjis("ハルカ\tまた明日。\n")
        self.put("other.txt", other_script)
        with self.held_run("page.htm"):
            second = subprocess.Popen([BINARY, "other.txt", "page.htm"], cwd=self.dir, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
            time.sleep(0.5)
            self.assertIsNone(second.poll(), "the second run waits for the first to end")
        self.assertEqual(second.communicate(timeout=60), (BANNER + message(PAGE_BUSY, "page.htm") + DONE, b""))
        self.assertEqual(self.outcome, (0, BANNER + DONE, b""))
        expected = tempfile.TemporaryDirectory()
        self.addCleanup(expected.cleanup)
        (Path(expected.name) / "other.txt").write_bytes(other_script)
        subprocess.run([BINARY, "other.txt", "page.htm"], cwd=expected.name, capture_output=True, check=True)
        self.assertEqual((self.dir / "page.htm").read_bytes(), (Path(expected.name) / "page.htm").read_bytes())
        self.assertEqual(leftovers(self.dir), [])

    @unittest.skipUnless(LINUX, "file locks")
    def test_many_runs_into_one_page_each_get_their_page_or_fail(self):
        """Twenty runs at once into one page, renamed over or copied into: the
        page is that of the last run to succeed; a run that waited too long
        fails and says so; none says it succeeded while its page was lost.
        Each run converts long enough (a page of 2 MB, synced) that the next
        one ends well after the one before it let go of the page."""
        runs = 20
        for number in range(runs):
            self.put(f"{number}.txt", sjis(f"ハルカ\t{number}番目の台詞。\n") * 20000)
        busy = message(PAGE_BUSY, "page.htm")
        for linked in [False, True]:
            with self.subTest(linked=linked):
                self.put("page.htm", OLD_PAGE)
                if linked:
                    os.link(self.dir / "page.htm", self.dir / "other.htm")
                processes = {number: subprocess.Popen([BINARY, f"{number}.txt", "page.htm"], cwd=self.dir,
                                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                             for number in range(runs)}
                ended = []  # the runs found ended at each look (their output fits in a pipe's buffer)
                while sum(map(len, ended)) < runs:
                    done = {n for n, process in processes.items() if process.poll() is not None}
                    ended.append(done - set().union(*ended))
                    time.sleep(0.001)
                for number, process in processes.items():
                    stdout, stderr = process.communicate(timeout=60)
                    self.assertEqual(stderr, b"")
                    if process.returncode == 0:
                        self.assertIn(stdout, [BANNER + DONE, BANNER + busy + DONE])
                    else:
                        self.assertEqual((process.returncode, stdout), (
                            3, BANNER + busy + message(PAGE_NOT_CREATED, "page.htm") + IN_USE))
                last = next(({n for n in group if processes[n].returncode == 0} for group in reversed(ended)
                             if any(processes[n].returncode == 0 for n in group)), set())
                page = (self.dir / "page.htm").read_bytes()
                first_text = b'<td valign="top">'
                found = int(page.split(first_text, 1)[1].split(sjis("番"), 1)[0]) if first_text in page else None
                self.assertIn(found, last, "the page is that of a run among the last to succeed")
                expected = Path(self.scratch_folder())
                subprocess.run([BINARY, self.dir / f"{found}.txt", "page.htm"], cwd=expected, capture_output=True,
                               check=True)
                self.assertEqual(page, (expected / "page.htm").read_bytes())
                self.assertEqual(leftovers(self.dir), [])
                for name in ["page.htm", "other.htm"]:
                    (self.dir / name).unlink(missing_ok=True)

    @unittest.skipUnless(LINUX and shutil.which("flock"), "flock(1)")
    def test_a_page_another_program_holds_is_refused_after_a_short_wait(self):
        self.put("scene.txt")
        self.put("page.htm", OLD_PAGE)
        os.chmod(self.dir, 0o755)
        # Any user who may read the page may hold it: another user, where the tests run as root.
        # flock runs sleep as its child: the whole group is ended, or the sleep would hold the test
        # runner's output open for its two minutes.
        holder = subprocess.Popen(["flock", "-s", "page.htm", "sleep", "120"], cwd=self.dir,
                                  preexec_fn=as_nobody if ROOT else None, start_new_session=True,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(os.killpg, holder.pid, signal.SIGKILL)
        with open(self.dir / "page.htm", "rb") as page:
            for _ in range(1000):
                try:
                    fcntl.flock(page, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    fcntl.flock(page, fcntl.LOCK_UN)
                    time.sleep(0.01)
                except BlockingIOError:
                    break
        started = time.monotonic()
        self.expect(["scene.txt", "page.htm"], 3,
                    BANNER + message(PAGE_BUSY, "page.htm") + message(PAGE_NOT_CREATED, "page.htm") + IN_USE,
                    {"scene.txt": SCRIPT, "page.htm": OLD_PAGE})
        self.assertLess(time.monotonic() - started, 30, "the wait is short")
        self.assertEqual(leftovers(self.dir), [])
        # Standard output that is the page gets no word of the wait, nor of the refusal.
        with open(self.dir / "page.htm", "ab") as page:
            result = subprocess.run(EMULATOR + [BINARY, "scene.txt", "page.htm"], cwd=self.dir, stdout=page,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr, (self.dir / "page.htm").read_bytes()), (3, b"", OLD_PAGE))

    @unittest.skipUnless(LINUX, "/dev/stdout, FIFOs and sockets")
    def test_standard_output_of_any_kind_that_is_the_page_gets_the_page_alone(self):
        self.put("scene.txt")
        with self.subTest("a pipe"):
            result = subprocess.run([BINARY, "scene.txt", "/dev/stdout"], cwd=self.dir, capture_output=True,
                                    timeout=60)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, page_titled("/dev/stdout"), b""))
        with self.subTest("a socket"):
            ours, theirs = socket.socketpair()
            with ours, theirs:
                process = subprocess.Popen([BINARY, "scene.txt", "/dev/stdout"], cwd=self.dir, stdout=theirs,
                                           stderr=subprocess.PIPE)
                theirs.close()
                got = b""
                while chunk := ours.recv(65536):
                    got += chunk
                self.assertEqual((process.wait(timeout=60), got, process.stderr.read()),
                                 (0, page_titled("/dev/stdout"), b""))
                process.stderr.close()
        with self.subTest("a FIFO named as the page"):
            os.mkfifo(self.dir / "page.fifo")
            reader = os.open(self.dir / "page.fifo", os.O_RDONLY | os.O_NONBLOCK)
            writer = os.open(self.dir / "page.fifo", os.O_WRONLY)
            process = subprocess.Popen([BINARY, "scene.txt", "page.fifo"], cwd=self.dir, stdout=writer,
                                       stderr=subprocess.PIPE)
            os.close(writer)
            os.set_blocking(reader, True)
            got = b""
            while chunk := os.read(reader, 65536):
                got += chunk
            os.close(reader)
            self.assertEqual((process.wait(timeout=60), got, process.stderr.read()),
                             (0, page_titled("page.fifo"), b""))
            process.stderr.close()

    @unittest.skipUnless(LINUX or WINE, "/proc")
    def test_a_page_on_a_pseudo_file_system_is_refused_before_converting(self):
        # A kernel setting reports size 0 and reads as text: it is never taken for an empty page. The
        # Windows program, which knows no such files, finds them not empty by reading them.
        self.put("scene.txt")
        sleeper = subprocess.Popen(["sleep", "120"])
        self.addCleanup(sleeper.wait)
        self.addCleanup(sleeper.kill)
        setting = Path(f"/proc/{sleeper.pid}/comm")
        refusal = PAGE_NOT_HTML if WINE else PAGE_NOT_CREATED
        for label, target in [("another process's name", setting), ("the run's own name", "/proc/self/comm")]:
            with self.subTest(label):
                (self.dir / "page.htm").unlink(missing_ok=True)
                os.symlink(target, self.dir / "page.htm")
                self.expect(["scene.txt", "page.htm"], 3, BANNER + message(refusal, "page.htm"),
                            {"scene.txt": SCRIPT})
        self.assertEqual(setting.read_bytes(), b"sleep\n")

    @unittest.skipUnless(LINUX, "symbolic links, a file-size limit and signals")
    def test_a_link_to_no_file_gets_the_page_whole_or_not_at_all(self):
        def small_file_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        self.put("scene.txt")
        self.put("long.txt", SCRIPT * 5000)
        os.symlink("made.htm", self.dir / "page.htm")
        self.assertEqual(self.run_taletab("long.txt", "page.htm", before=small_file_limit),
                         (4, BANNER + message(PAGE_WRITE_FAILED, "page.htm")))
        self.assertFalse((self.dir / "made.htm").exists())
        if SIGNALS_REACH_A_READ:
            status, stdout = self.end_by_signal("page.htm", signal.SIGINT)
            self.assertEqual((status, stdout), (-signal.SIGINT, BANNER))
            self.assertFalse((self.dir / "made.htm").exists())
        self.assertEqual(leftovers(self.dir), [])
        self.assertEqual(self.run_taletab("scene.txt", "page.htm"), (0, BANNER + DONE))
        self.assertEqual(os.readlink(self.dir / "page.htm"), "made.htm")
        self.assertEqual((self.dir / "made.htm").read_bytes(), page_titled("page.htm"))

    @unittest.skipUnless(LINUX, "/dev/urandom and FIFOs")
    def test_reading_stops_at_the_scripts_end(self):
        # Random bytes hold a 0x1A early on: nothing after it is read, and the run ends. What
        # came before may be said to hold characters that could not be read, or to be read in an
        # encoding that may be wrong: whatever the bytes, the run ends well.
        status, stdout = self.run_taletab("/dev/urandom", "page.htm")
        self.assertEqual(status, 0)
        self.assertTrue(stdout.startswith(BANNER) and stdout.endswith(DONE), stdout)
        # A pipe whose writer never closes it, after the 0x1A.
        fifo = self.dir / "script.fifo"
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        try:
            os.write(writer, SCRIPT + b"\x1a" + SCRIPT)
            self.assertEqual(self.run_taletab("script.fifo", "page.htm"), (0, BANNER + DONE))
        finally:
            os.close(writer)
        self.assertEqual((self.dir / "page.htm").read_bytes(), page_titled("page.htm"))

    @needs_root("mounts a small file system")
    def test_a_full_disk_ends_a_script_that_never_ends(self):
        small = self.mount_small("small", "size=256k")
        endless = subprocess.Popen(["yes", "name\ttext"], stdout=subprocess.PIPE)
        self.addCleanup(endless.wait)
        self.addCleanup(endless.kill)
        result = subprocess.run([BINARY, "/dev/stdin", "small/page.htm"], cwd=self.dir, stdin=endless.stdout,
                                capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (4, BANNER + message(PAGE_WRITE_FAILED, "small/page.htm") + DISK_FULL, b""))
        self.assertEqual(os.listdir(small), [])

    @needs_root("runs as another user")
    def test_a_page_the_user_may_write_but_not_read(self):
        for linked in [False, True]:
            with self.subTest(linked=linked):
                self.fresh_directory(owner=NOBODY)
                scene = self.scratch_folder() + "/scene.txt"
                Path(scene).write_bytes(SCRIPT)
                self.put("page.htm", b"")
                os.chown(self.dir / "page.htm", NOBODY, NOBODY)
                os.chmod(self.dir / "page.htm", 0o266)
                if linked:
                    os.link(self.dir / "page.htm", self.dir / "other.htm")
                self.assertEqual(self.run_taletab(scene, "page.htm", before=as_nobody), (0, BANNER + DONE))
                self.assertEqual((self.dir / "page.htm").read_bytes(), page_titled("page.htm"))
                self.assertEqual(stat.S_IMODE((self.dir / "page.htm").stat().st_mode), 0o266)
                self.assertEqual(leftovers(self.dir), [])

    @unittest.skipUnless(LINUX, "/dev/stdout")
    def test_no_message_goes_into_a_page_that_is_standard_output(self):
        self.put("scene.txt")
        for linked in [False, True]:
            with self.subTest(linked=linked):
                self.put("out.htm", OLD_PAGE)
                if linked:
                    os.link(self.dir / "out.htm", self.dir / "other.htm")
                with open(self.dir / "out.htm", "r+b") as out:
                    result = subprocess.run([BINARY, "scene.txt", "/dev/stdout"], cwd=self.dir, stdout=out,
                                            stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual((self.dir / "out.htm").read_bytes(), page_titled("/dev/stdout"))

    @needs_root("a root run in a directory another user owns")
    @unittest.skipUnless(STATIC and shutil.which("strace"), "held by strace, which counts the static program's calls")
    def test_a_device_swapped_for_a_link_before_it_is_opened_is_not_written(self):
        secret = self.root_only_file()
        self.fresh_directory(owner=NOBODY)
        self.put("scene.txt")
        os.mkfifo(self.dir / "page.htm")
        os.chown(self.dir / "page.htm", NOBODY, NOBODY)
        # The page is the run's second openat, after the script: strace holds the run there.
        process = subprocess.Popen(
            ["strace", "-qq", "-o", "/dev/null", "-e", "trace=openat", "-e",
             "inject=openat:delay_enter=1500000:when=2", BINARY, "scene.txt", "page.htm"],
            cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        held = None
        for _ in range(1000):
            children = Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()
            try:
                if children and Path(f"/proc/{children[0]}/fd/3").exists() and \
                        Path(f"/proc/{children[0]}/syscall").read_text().split()[0] == "257":
                    held = children[0]
                    break
            except OSError:  # a child that has already gone (ESRCH): look again
                pass
            time.sleep(0.005)
        self.assertIsNotNone(held, "the run was held before it opened the page")
        # The directory's owner puts a link to root's file in the pipe's place.
        subprocess.run(["sh", "-c", 'rm -f page.htm && ln -s "$1" page.htm', "sh", secret], cwd=self.dir,
                       preexec_fn=as_nobody, check=True)
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stdout, stderr), (3, BANNER + message(PAGE_NOT_CREATED, "page.htm"), b""))
        self.assertEqual(secret.read_bytes(), self.SECRET)

    @needs_root("attaches a loop device")
    @unittest.skipUnless(shutil.which("losetup"), "needs losetup")
    def test_a_disk_is_no_page(self):
        self.put("scene.txt")
        image = Path(self.scratch_folder()) / "disk.img"
        data = b"a disk's bytes\n" * 4096
        image.write_bytes(data)
        attached = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
        if attached.returncode != 0:
            self.skipTest("no loop device here")
        device = attached.stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device], check=True)
        self.assertEqual(self.run_taletab("scene.txt", device), (3, BANNER + message(PAGE_NOT_CREATED, device)))
        subprocess.run(["losetup", "-d", device], check=True)
        self.assertEqual(image.read_bytes(), data)
        subprocess.run(["losetup", "-f", "--show", image], capture_output=True)  # for the cleanup

    @needs_root("mounts a file system with file flags")
    @unittest.skipUnless(shutil.which("mkfs.ext4"), "needs mkfs.ext4")
    def test_file_flags(self):
        self.put("scene.txt")
        image = Path(self.scratch_folder()) / "ext4.img"
        with open(image, "wb") as out:
            out.truncate(8 * 1024 * 1024)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
        flagged = self.dir / "flagged"
        flagged.mkdir()
        if subprocess.run(["mount", "-o", "loop", image, flagged], capture_output=True).returncode != 0:
            self.skipTest("loop mounts are not permitted here")
        self.addCleanup(subprocess.run, ["umount", flagged], check=True)
        for flag, refused in [("a", True), ("i", True), ("d", False), ("A", False)]:
            with self.subTest(flag=flag):
                page = flagged / f"{flag}.htm"
                page.write_bytes(OLD_PAGE)
                subprocess.run(["chattr", f"+{flag}", page], check=True)
                self.addCleanup(subprocess.run, ["chattr", f"-{flag}", page])
                name = f"flagged/{flag}.htm"
                if refused:
                    self.assertEqual(self.run_taletab("scene.txt", name),
                                     (3, BANNER + message(PAGE_NOT_CREATED, name) + NO_PERMISSION))
                    self.assertEqual(page.read_bytes(), OLD_PAGE)
                else:
                    self.assertEqual(self.run_taletab("scene.txt", name), (0, BANNER + DONE))
                    self.assertEqual(page.read_bytes(), page_titled(name))
                flags = subprocess.run(["lsattr", "-d", page], check=True, capture_output=True, text=True).stdout
                self.assertIn(flag, flags.split()[0], "the flag is kept")
                self.assertEqual(leftovers(flagged), [])


if __name__ == "__main__":
    main()
