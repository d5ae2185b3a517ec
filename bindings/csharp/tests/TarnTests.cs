// The C# binding against the real library, run with mono:
//   tarn_tests.exe sizes                      the records' layouts, the names and
//                                             the arguments refused before any call
//   tarn_tests.exe missing                    Init without a library to load
//   tarn_tests.exe client RECEIVE SEND        joins the `tarn host --echo` at
//                                             127.0.0.1 and exchanges data
// Exits 0 when every check held; prints the first that failed.
using System;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Tarn;

static class TarnTests
{
    static readonly byte[] ToolApplication = Encoding.ASCII.GetBytes("tarn-tool-app-01");

    static void Expect(bool held, string what)
    {
        if (!held) throw new Exception("failed: " + what);
    }

    static void Sizes()
    {
        TarnLibrary.CheckLayouts();
        Expect(Marshal.SizeOf(typeof(SessionDesc)) == 256, "SessionDesc is 256 bytes");
        Expect(Marshal.SizeOf(typeof(PlayerDesc)) == (IntPtr.Size == 8 ? 144 : 136), "PlayerDesc's size");
        int[] offsets = { 0, 4, 8, 12, 16, 144, 208, 224, 240 };
        string[] fields = { "Size", "Flags", "MaxPlayers", "CurrentPlayers", "AppData", "Password",
                            "InstanceGuid", "ApplicationGuid", "AppData2" };
        for (int i = 0; i < fields.Length; ++i)
            Expect((int)Marshal.OffsetOf(typeof(SessionDesc), fields[i]) == offsets[i], "SessionDesc." + fields[i]);
        Expect(TarnLibrary.ResultName(4) == "TARN_ERR_NO_SESSION", "a result's name");
        Expect(TarnLibrary.ResultName(512) == "TARN_ERR_TCPIP_NOT_STARTED", "a result's name");
        Expect(TarnLibrary.ResultName(16) == "result 16", "a number that is no result");
        TarnLibrary.Init();
        var beforeEndpoints = new[]
        {
            Tuple.Create("tarn_SendToServer", (Action)(() => TarnLibrary.SendToServer(new byte[] { 1 }))),
            Tuple.Create("tarn_WaitForMessage", (Action)(() => TarnLibrary.WaitForMessage(0))),
        };
        foreach (var call in beforeEndpoints)
        {
            try
            {
                call.Item2();
                Expect(false, call.Item1 + " before InitTcpip throws");
            }
            catch (TarnException e)
            {
                Expect(e.Code == Result.TcpipNotStarted && e.Function == call.Item1 &&
                       e.Message.Contains("TARN_ERR_TCPIP_NOT_STARTED"), e.Message);
            }
        }
        RefusesWhatCannotBePassed();
        Expect(TarnLibrary.Close() == Result.TcpipNotStarted, "Close without endpoints");
    }

    // Null arrays and strings are refused with the argument's name before the
    // library is called, and a receive buffer too short for a message too.
    static void RefusesWhatCannotBePassed()
    {
        uint tag;
        int size;
        var refused = new[]
        {
            Tuple.Create("data", (Action)(() => TarnLibrary.SendToServer(null))),
            Tuple.Create("data", (Action)(() => TarnLibrary.SendToClient(null, TarnConstants.FirstPlayerId))),
            Tuple.Create("name", (Action)(() => TarnLibrary.CreatePlayer(null))),
            Tuple.Create("applicationGuid", (Action)(() => TarnLibrary.EnumSessions(null, d => { }))),
            Tuple.Create("path", (Action)(() => TarnLibrary.LoadIPFilterFile(null))),
            Tuple.Create("path", (Action)(() => TarnLibrary.EnableLogFile(null, true))),
            Tuple.Create("buffer", (Action)(() => TarnLibrary.TryGetMessage(null, out tag, out size))),
            Tuple.Create("buffer", (Action)(() => TarnLibrary.TryGetMessage(new byte[1024], out tag, out size))),
        };
        for (int i = 0; i < refused.Length; ++i)
        {
            try
            {
                refused[i].Item2();
                Expect(false, "call " + i + " refuses its " + refused[i].Item1);
            }
            catch (ArgumentException e)
            {
                Expect(e.ParamName == refused[i].Item1 && (i >= 7) != (e is ArgumentNullException),
                       "call " + i + " names " + refused[i].Item1 + ": " + e);
            }
        }
        TarnLibrary.EnableLogFile(null, false);  // closing the log needs no path
    }

    // With no library where mono looks, Init says where to put it.
    static void Missing()
    {
        try
        {
            TarnLibrary.Init();
            TarnLibrary.Close();
            Console.WriteLine("SKIPPED: a tarn library is installed where mono finds it");
        }
        catch (DllNotFoundException e)
        {
            Expect(e.Message.Contains("LD_LIBRARY_PATH") && e.Message.Contains("Assets/Plugins") &&
                   e.Message.Contains("README") && e.InnerException is DllNotFoundException, e.Message);
        }
    }

    // Messages taken into the caller's buffer: the right bytes, and no allocation
    // for any of them.
    static void ReceivesIntoItsOwnBuffer(uint server)
    {
        const int count = 20, length = 256;
        var buffer = new byte[TarnConstants.MaxPayload];
        var sent = new byte[count][];
        for (int i = 0; i < count; ++i)
        {
            sent[i] = new byte[length];
            for (int j = 0; j < length; ++j) sent[i][j] = (byte)(i * 7 + j);
            TarnLibrary.SendToServer(sent[i]);
        }
        uint tag;
        int size;
        TarnLibrary.TryGetMessage(buffer, out tag, out size);  // compiled before the count starts
        int matched = size == length && buffer[0] == sent[0][0] ? 1 : 0, taken = matched, wrong = 0;
        DateTime end = DateTime.UtcNow.AddSeconds(15);
        long before = GC.GetAllocatedBytesForCurrentThread();
        while (taken < count && DateTime.UtcNow < end)
        {
            if (!TarnLibrary.TryGetMessage(buffer, out tag, out size)) { Thread.Sleep(5); continue; }
            if (tag != server || size != length) { ++wrong; continue; }
            bool same = true;
            for (int j = 0; j < length; ++j) same &= buffer[j] == sent[taken][j];
            matched += same ? 1 : 0;
            ++taken;
        }
        long allocated = GC.GetAllocatedBytesForCurrentThread() - before;
        Expect(taken == count && matched == count && wrong == 0,
               "every echo taken into the buffer, in order: " + matched + " of " + count + ", " + wrong + " others");
        Expect(allocated < length, "taking " + count + " messages allocated " + allocated + " bytes");
    }

    static T WaitFor<T>(string what, Func<T> poll, Func<T, bool> done)
    {
        DateTime end = DateTime.UtcNow.AddSeconds(15);
        while (DateTime.UtcNow < end)
        {
            T value = poll();
            if (done(value)) return value;
            Thread.Sleep(5);
        }
        throw new Exception("no " + what + " within 15 s");
    }

    static void Client(ushort receive, ushort send)
    {
        TarnLibrary.Init();
        TarnLibrary.SetPorts(receive, send);
        TarnLibrary.InitTcpip("127.0.0.1");
        SessionDesc found = default(SessionDesc);
        int seen = 0;
        TarnLibrary.EnumSessions(ToolApplication, d => { found = d; Interlocked.Increment(ref seen); });
        WaitFor("session", () => Thread.VolatileRead(ref seen), n => n > 0);
        GC.Collect();  // the delegate the library calls must survive a collection
        GC.WaitForPendingFinalizers();
        int before = Thread.VolatileRead(ref seen);
        WaitFor("callback after a collection", () => Thread.VolatileRead(ref seen), n => n > before);
        TarnLibrary.StopEnumSessions();
        Expect(Encoding.ASCII.GetString(found.AppData, 0, 13) == "csharp-tested", "the session's name");

        // A callback that throws: kept, never unwinding into the library.
        TarnLibrary.EnumSessions(ToolApplication, d => { throw new FormatException("the callback's fault"); });
        Thread.Sleep(100);
        try
        {
            TarnLibrary.StopEnumSessions();
            Expect(false, "StopEnumSessions reports the callback's exception");
        }
        catch (InvalidOperationException e)
        {
            Expect(e.InnerException is FormatException, "the callback's own exception inside");
        }

        var join = SessionDesc.Make(ToolApplication, found.InstanceGuid);
        WaitFor("join", () => TarnLibrary.JoinSession(join), joined => joined);
        uint player = TarnLibrary.CreatePlayer("mono player", new byte[] { 1, 2, 3 });
        Expect(player >= TarnConstants.FirstPlayerId, "a PlayerId");
        // The host sends nothing unasked: the wait ends at its time-out, then
        // the echo ends the next one as it arrives.
        var watch = Stopwatch.StartNew();
        Expect(!TarnLibrary.WaitForMessage(200), "no message before the echo");
        Expect(watch.ElapsedMilliseconds >= 190 && watch.ElapsedMilliseconds < 2000,
               "the wait lasted its time-out of 200 ms: " + watch.ElapsedMilliseconds + " ms");
        TarnLibrary.SendToServer(Encoding.ASCII.GetBytes("hello from mono"));
        watch.Restart();
        Expect(TarnLibrary.WaitForMessage(TarnConstants.WaitLongestMs), "the echo ends the wait");
        Expect(watch.ElapsedMilliseconds < 2000, "the echo ended the wait after " + watch.ElapsedMilliseconds + " ms");
        Message m;
        Expect(TarnLibrary.TryGetMessage(out m) && m.Tag != 0, "the echo waits once the wait ends");
        Expect(Encoding.ASCII.GetString(m.Data) == "hello from mono", "the echo: " + Encoding.ASCII.GetString(m.Data));
        Expect(m.Tag == TarnLibrary.ServerId, "the echo's tag is the server player");
        ReceivesIntoItsOwnBuffer(m.Tag);
        TarnLibrary.DestroyPlayer(player);
        TarnLibrary.CloseSession();
        Expect(TarnLibrary.Close() == Result.Ok, "Close");
    }

    static int Main(string[] args)
    {
        try
        {
            if (args.Length == 1 && args[0] == "sizes") Sizes();
            else if (args.Length == 1 && args[0] == "missing") Missing();
            else if (args.Length == 3 && args[0] == "client") Client(ushort.Parse(args[1]), ushort.Parse(args[2]));
            else throw new Exception("usage: tarn_tests.exe sizes | missing | client RECEIVE SEND");
            Console.WriteLine("ok");
            return 0;
        }
        catch (Exception e)
        {
            Console.Error.WriteLine(e);
            return 1;
        }
    }
}
