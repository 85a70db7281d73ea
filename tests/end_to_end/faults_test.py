"""Signals and limits: a run that is interrupted, runs out of room, memory or
its standard output fails as it says and leaves the old page as it was."""
from support import *  # noqa: F401,F403 (the shared texts, helpers and folder)


class Faults(ScriptFolder):
    """Failures of the run, each with its message, its status and the old page kept."""

    # Signals and a lost standard output

    @unittest.skipUnless(sys.platform.startswith("linux"), "signals and FIFOs (wine turns SIGINT into Ctrl-C)")
    @unittest.skipUnless(SIGNALS_REACH_A_READ, "ThreadSanitizer holds signals during a blocked read")
    def test_a_signal_removes_the_temporary_file(self):
        self.put("alone.htm", OLD_PAGE)
        self.put("linked.htm", OLD_PAGE)
        os.link(self.dir / "linked.htm", self.dir / "other.htm")
        # Windows has only Ctrl-C to catch; wine's default handler then exits with 0.
        signals = [signal.SIGINT] if WINE else [
            signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM, signal.SIGUSR1,
            signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGABRT, signal.SIGPOLL,
            signal.SIGRTMIN, signal.SIGRTMAX]
        # Renamed over, copied into, made new.
        for page in ["alone.htm", "linked.htm", "new.htm"]:
            for signal_number in signals:
                with self.subTest(page=page, signal=signal_number.name):
                    status, stdout = self.end_by_signal(page, signal_number)
                    if not WINE:
                        self.assertEqual(status, -signal_number, "ended by that signal")
                    self.assertEqual(stdout, BANNER, "the banner came before the conversion")
                    self.assertEqual(self.files(),
                                     {"alone.htm": OLD_PAGE, "linked.htm": OLD_PAGE, "other.htm": OLD_PAGE})

    @unittest.skipUnless(LINUX, "closes a descriptor")
    def test_standard_output_closed_or_a_broken_pipe(self):
        self.put("scene.txt")
        read_end, write_end = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, write_end)
        for label, stdout, before in [
            ("closed", subprocess.DEVNULL, lambda: os.close(1)),
            ("closed with standard input", subprocess.DEVNULL, lambda: (os.close(0), os.close(1))),
            ("a broken pipe", write_end, None),
        ]:
            with self.subTest(label):
                result = subprocess.run([BINARY, "scene.txt", "page.htm"], cwd=self.dir, stdout=stdout,
                                        stderr=subprocess.PIPE, preexec_fn=before, pass_fds=[write_end])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.files(), {"scene.txt": SCRIPT, "page.htm": page_titled("page.htm")})

    # The page cannot be written

    def test_page_that_cannot_be_created(self):
        self.put("scene.txt")
        os.mkdir(self.dir / "folder")
        for name in ["missing/page.htm", "folder"]:
            with self.subTest(name=name):
                self.expect(["scene.txt", name], 3, BANNER + message(PAGE_NOT_CREATED, name),
                            {"scene.txt": SCRIPT})

    @unittest.skipUnless(sys.platform.startswith("linux"), "a FIFO as the script")
    def test_a_name_no_file_can_have_is_refused_before_the_script_is_read(self):
        # The script is a FIFO that never ends: the run returns only where it does not read it.
        fifo = self.dir / "script.fifo"
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, writer)
        os.write(writer, SCRIPT)
        scripts = [("script.fifo", None)]
        if LINUX and not SANITIZED:
            # Read, /dev/zero would be one line that grows until the memory (limited here) runs out.
            scripts.append(("/dev/zero", limited_address_space(256 * 1024 * 1024)))
        for script, before in scripts:
            for label, name, cause in [("an empty name", "", b""),
                                       ("a name of 300 bytes", "p" * 296 + ".htm", NAME_TOO_LONG),
                                       ("a folder's name", "new/", b"")]:
                with self.subTest(label, script=script):
                    result = subprocess.run(EMULATOR + [BINARY, script, name], cwd=self.dir, capture_output=True,
                                            timeout=10, preexec_fn=before)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (3, BANNER + message(PAGE_NOT_CREATED, name) + cause, b""))
        os.set_blocking(writer, False)
        self.assertEqual(os.read(writer, len(SCRIPT) + 1), SCRIPT, "not a byte of the script was read")
        self.assertEqual(os.listdir(self.dir), ["script.fifo"])

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full (wine opens it too)")
    def test_full_disk_is_a_failure(self):
        self.put("scene.txt")
        self.expect(["scene.txt", "/dev/full"], 4, BANNER + message(PAGE_WRITE_FAILED, "/dev/full") + DISK_FULL,
                    {"scene.txt": SCRIPT})

    def test_the_cause_a_user_meets_is_said(self):
        self.put("scene.txt")
        self.put("long.txt", SCRIPT * 400)  # a page of about 1.5 MB
        too_long = "n" * 300 + ".htm"
        self.expect(["scene.txt", too_long], 3, BANNER + message(PAGE_NOT_CREATED, too_long) + NAME_TOO_LONG,
                    {"scene.txt": SCRIPT, "long.txt": SCRIPT * 400})
        if not ROOT:
            return
        small = self.mount_small("small", "size=256k")
        self.expect(["long.txt", "small/page.htm"], 4,
                    BANNER + message(PAGE_WRITE_FAILED, "small/page.htm") + DISK_FULL,
                    {"scene.txt": SCRIPT, "long.txt": SCRIPT * 400})
        read_only = self.mount_small("read-only", "ro")
        self.expect(["scene.txt", "read-only/page.htm"], 3,
                    BANNER + message(PAGE_NOT_CREATED, "read-only/page.htm") + READ_ONLY,
                    {"scene.txt": SCRIPT, "long.txt": SCRIPT * 400})
        self.assertEqual(os.listdir(small) + os.listdir(read_only), [])

    @unittest.skipUnless(LINUX, "limits the file size")
    def test_failed_write_leaves_the_old_page(self):
        self.put("long.txt", SCRIPT * 5000)
        self.put("page.htm", OLD_PAGE)

        def small_file_limit():
            # The program itself turns the signal this sends into a failed write.
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        self.expect(["long.txt", "page.htm"], 4, BANNER + message(PAGE_WRITE_FAILED, "page.htm"),
                    {"long.txt": SCRIPT * 5000, "page.htm": OLD_PAGE},
                    before=small_file_limit)

    @unittest.skipUnless(LINUX and not SANITIZED, "limits the address space")
    def test_line_longer_than_memory_is_a_failure(self):
        script = b"name\t" + b"x" * (96 * 1024 * 1024)
        self.put("long.txt", script)
        self.put("page.htm", OLD_PAGE)
        self.expect(["long.txt", "page.htm"], 4, BANNER + message(SCRIPT_READ_FAILED, "long.txt"),
                    {"long.txt": script, "page.htm": OLD_PAGE}, before=limited_address_space(64 * 1024 * 1024))

    @unittest.skipUnless(LINUX and not SANITIZED, "limits the address space")
    def test_running_out_of_memory_anywhere_is_a_failed_read(self):
        """Address-space limits in steps, up to one the program needs no more
        than: each run either converts or ends with the read-failed message,
        never a crash, a word on standard error or a temporary file left.
        Limits too small for the C library to start the program (it prints
        nothing then) are passed over."""
        self.put("scene.txt")
        failed = 0
        for limit in range(1024 * 1024, 32 * 1024 * 1024, 64 * 1024):
            self.put("page.htm", OLD_PAGE)
            result = subprocess.run(
                [BINARY, "scene.txt", "page.htm"], cwd=self.dir, capture_output=True, timeout=60,
                preexec_fn=limited_address_space(limit))
            if result.stdout == b"":
                continue
            outcome = (limit, result.returncode, result.stdout, result.stderr, sorted(self.files()))
            if result.returncode == 0:
                break
            failed += 1
            self.assertEqual(outcome, (limit, 4, BANNER + message(SCRIPT_READ_FAILED, "scene.txt"), b"",
                                       ["page.htm", "scene.txt"]))
            self.assertEqual((self.dir / "page.htm").read_bytes(), OLD_PAGE)
        self.assertEqual(outcome[1:4], (0, BANNER + DONE, b""), "the largest limit converts")
        self.assertGreater(failed, 0, "some limit let the program start but not finish")

    @unittest.skipUnless(LINUX, "reads /proc/self/mem, which opens but cannot be read from its start")
    def test_failed_read_leaves_the_old_page(self):
        self.put("page.htm", OLD_PAGE)
        self.expect(["/proc/self/mem", "page.htm"], 4, BANNER + message(SCRIPT_READ_FAILED, "/proc/self/mem"),
                    {"page.htm": OLD_PAGE})


class LargePages(ScriptFolder):
    """A page of many blocks, which are written on a thread of their own while
    the script is converted, and faults in it: the run fails as with a small
    page, no thread keeps it alive, and the old page stays as it was."""

    LONG = SCRIPT * 5000  # a page of about 7.6 MB: some 30 blocks
    OLD = OLD_PAGE

    def setUp_pages(self, script):
        self.put("long.txt", script)
        self.put("page.htm", self.OLD)

    def test_large_page_is_written_whole(self):
        self.setUp_pages(self.LONG)
        self.expect(["long.txt", "page.htm"], 0, BANNER + DONE, {"long.txt": self.LONG, "page.htm": self.long_page()})

    @unittest.skipUnless(LINUX, "limits the file size")
    def test_failed_write_part_way(self):
        # In the first block (written before the thread starts), the second, and far on.
        for limit in [65536, 300 * 1024, 5 * 1024 * 1024]:
            with self.subTest(limit=limit):
                self.setUp_pages(self.LONG)

                def file_limit():
                    # Writes past the limit then fail with an error instead of a signal.
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                self.expect(["long.txt", "page.htm"], 4, BANNER + message(PAGE_WRITE_FAILED, "page.htm"),
                            {"long.txt": self.LONG, "page.htm": self.OLD}, before=file_limit)

    @unittest.skipUnless(LINUX and not SANITIZED, "limits the address space")
    def test_failed_read_part_way(self):
        # Some 30 blocks of page are written before a line too long for the memory there is.
        script = self.LONG + b"name\t" + b"x" * (96 * 1024 * 1024)
        self.setUp_pages(script)
        self.expect(["long.txt", "page.htm"], 4, BANNER + message(SCRIPT_READ_FAILED, "long.txt"),
                    {"long.txt": script, "page.htm": self.OLD}, before=limited_address_space(64 * 1024 * 1024))

    @unittest.skipUnless(LINUX and not SANITIZED, "limits the address space")
    def test_page_written_whole_where_no_thread_can_start(self):
        # Too little address space for a thread's stack: every block is written on the one thread.
        self.setUp_pages(self.LONG)
        self.expect(["long.txt", "page.htm"], 0, BANNER + DONE, {"long.txt": self.LONG, "page.htm": self.long_page()},
                    before=limited_address_space(8 * 1024 * 1024))

    def long_page(self):
        """The page of LONG: the example's head and foot around its rows 5000 times."""
        head_end = SCENE_PAGE.index(b"\t\t<tr>")
        foot_start = SCENE_PAGE.rindex(b"\t</table>")
        head = SCENE_PAGE[:head_end].replace(b"<title>scene.htm</title>", b"<title>page.htm</title>")
        return head + SCENE_PAGE[head_end:foot_start] * 5000 + SCENE_PAGE[foot_start:]


if __name__ == "__main__":
    main()
