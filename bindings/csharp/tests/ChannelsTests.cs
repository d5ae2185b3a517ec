// tarn channels through the C# binding, against the real libraries, with mono:
//   channels_tests.exe errors                 the records and the results that are
//                                             errors, with no session
//   channels_tests.exe missing                Open where tarn is found and the
//                                             channels library is not
//   channels_tests.exe host RECEIVE SEND      hosts with channels, prints "ready",
//                                             echoes what arrives; ends once the
//                                             client's player is destroyed
//   channels_tests.exe client RECEIVE SEND    joins that host and exchanges
//                                             ordered, split and plain data
// Exits 0 when every check held; prints the first that failed.
using System;
using System.Diagnostics;
using System.Text;
using System.Threading;
using Tarn;

static class ChannelsTests
{
    static readonly byte[] App = Encoding.ASCII.GetBytes("channel-cs-app-1");
    static readonly byte[] Instance = Encoding.ASCII.GetBytes("channel-cs-inst1");
    const uint OrderedChannel = 1, SplitChannel = 2, FillerChannel = 7;
    const int Ordered = 40;
    static readonly byte[] Plain = Encoding.ASCII.GetBytes("plain from tarn itself");

    static void Expect(bool held, string what)
    {
        if (!held) throw new Exception("failed: " + what);
    }

    // Message i on the ordered channel: its number, then a length that puts
    // some of them in several pieces.
    static byte[] OrderedMessage(int i)
    {
        var m = new byte[4 + (i * 211) % 3000];
        for (int j = 0; j < m.Length; ++j) m[j] = (byte)i;
        BitConverter.GetBytes(i).CopyTo(m, 0);
        return m;
    }

    static byte[] SplitMessage()
    {
        var m = new byte[100 * 1000];
        for (int j = 0; j < m.Length; ++j) m[j] = (byte)(j * 7 + j / 1000);
        return m;
    }

    static bool Same(byte[] a, byte[] b)
    {
        if (a.Length != b.Length) return false;
        for (int i = 0; i < a.Length; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // Throws unless call throws an exception of type E that meets check.
    static void Throws<E>(string what, Action call, Func<E, bool> check) where E : Exception
    {
        try
        {
            call();
        }
        catch (E e)
        {
            Expect(check(e), what + ": " + e);
            return;
        }
        Expect(false, what + " throws " + typeof(E).Name);
    }

    static bool Is(ChannelException e, ChannelResult code, string function)
    {
        return e.ChannelCode == code && e.Function == function && e.Message.Contains(Channels.ResultName((uint)code));
    }

    static void Errors()
    {
        Channels.CheckLayouts();
        Expect(Channels.ResultName(0x2004) == "TARNCH_ERR_QUEUE_FULL", "a channel result's name");
        Expect(Channels.ResultName(4) == "TARN_ERR_NO_SESSION", "tarn's result's name");
        Throws<ChannelException>("Open with no role", () => Channels.Open((ChannelRole)3),
                                 e => Is(e, ChannelResult.InvalidParam, "tarnch_Open"));
        Channels.Open(ChannelRole.Host);
        Expect(Channels.TimeUntilDueMs == ChannelConstants.NothingDue, "nothing due without a peer");
        uint someone = TarnConstants.FirstPlayerId;
        var refused = new[]
        {
            Tuple.Create("channel", ChannelResult.InvalidParam, "tarnch_Send",
                         (Action)(() => Channels.Send(someone, ChannelConstants.Channels, ChannelKind.Reliable, new byte[1]))),
            Tuple.Create("kind", ChannelResult.InvalidParam, "tarnch_Send",
                         (Action)(() => Channels.Send(someone, 0, (ChannelKind)4, new byte[1]))),
            Tuple.Create("piece size", ChannelResult.InvalidParam, "tarnch_SetPieceSize",
                         (Action)(() => Channels.SetPieceSize(ChannelConstants.MinPieceSize - 1))),
            Tuple.Create("too long", ChannelResult.TooLong, "tarnch_Send",
                         (Action)(() => Channels.Send(someone, 0, ChannelKind.Unreliable, new byte[ChannelConstants.MaxMessage + 1]))),
            Tuple.Create("no such peer", ChannelResult.NoSuchPeer, "tarnch_GetStats",
                         (Action)(() => Channels.GetStats(someone))),
        };
        foreach (var call in refused)
            Throws<ChannelException>(call.Item1, call.Item4, e => Is(e, call.Item2, call.Item3) && e is TarnException);
        Throws<ArgumentNullException>("Send without data", () => Channels.Send(someone, 0, ChannelKind.Reliable, null),
                                      e => e.ParamName == "data");
        // tarn's own result, passed on as tarn's: tarn is not initialised.
        ChannelMessage m;
        Throws<TarnException>("TryReceive before tarn_Init", () => Channels.TryReceive(out m),
                              e => !(e is ChannelException) && e.Code == Result.NotInitialized);
        Channels.Close();
        Throws<ChannelException>("Update after Close", Channels.Update,
                                 e => Is(e, ChannelResult.NotOpen, "tarnch_Update"));
    }

    // tarn's library is where mono looks, the channels library is not.
    static void Missing()
    {
        Throws<DllNotFoundException>("Open without the channels library", () => Channels.Open(ChannelRole.Client),
                                     e => e.Message.Contains("beside tarn's library") &&
                                          e.Message.Contains("libtarn_channels.so") &&
                                          e.InnerException is DllNotFoundException);
    }

    static void Host(ushort receive, ushort send)
    {
        TarnLibrary.Init();
        TarnLibrary.SetPorts(receive, send);
        TarnLibrary.InitTcpip(null);
        TarnLibrary.HostSession(SessionDesc.Make(App, Instance, 4));
        Channels.Open(ChannelRole.Host);
        Console.WriteLine("ready");
        Console.Out.Flush();
        uint player = 0;
        int echoed = 0, plain = 0;
        bool ended = false;
        var buffer = new byte[TarnConstants.MaxPayload];
        var watch = Stopwatch.StartNew();
        while (!ended && watch.ElapsedMilliseconds < 60000)
        {
            TarnLibrary.WaitForMessage(Math.Min(Channels.TimeUntilDueMs, 20u));
            Channels.Update();
            ChannelReceived got;
            while (Channels.TryReceive(ref buffer, out got))
            {
                if (got.What == Received.Notice)
                {
                    Expect(got.Peer == 0, "a notice comes from no peer");
                    Notice? notice = Message.NoticeOf(0, buffer, (int)got.Size);
                    uint value = Message.ValueOf(buffer, (int)got.Size);
                    if (notice == Notice.PlayerCreated) player = value;
                    if (notice == Notice.PlayerDestroyed && value == player)
                    {
                        Throws<ChannelException>("the stats of a destroyed player", () => Channels.GetStats(value),
                                                 e => e.ChannelCode == ChannelResult.NoSuchPeer);
                        ended = true;
                    }
                    continue;
                }
                Expect(got.Peer == player && player != 0, "data from the player created: " + got.Peer);
                var data = new byte[got.Size];
                Array.Copy(buffer, data, data.Length);
                if (got.What == Received.Plain)
                {
                    Expect(Same(data, Plain), "the plain data as sent");
                    var reply = Encoding.ASCII.GetBytes("plain reply:");
                    var whole = new byte[reply.Length + data.Length];
                    reply.CopyTo(whole, 0);
                    data.CopyTo(whole, reply.Length);
                    TarnLibrary.SendToClient(whole, got.Peer);
                    ++plain;
                }
                else if (got.Channel != FillerChannel)
                {
                    Channels.Send(got.Peer, got.Channel, got.Kind, data);
                    ++echoed;
                }
            }
            Channels.Update();  // the echoes leave now
        }
        Expect(ended, "the client's player was destroyed within 60 s");
        Expect(plain == 1 && echoed == Ordered + 1, "echoed " + echoed + " messages and " + plain + " plain");
        Channels.Close();
        TarnLibrary.CloseSession();
        TarnLibrary.Close();
    }

    static void Client(ushort receive, ushort send)
    {
        TarnLibrary.Init();
        TarnLibrary.SetPorts(receive, send);
        TarnLibrary.InitTcpip("127.0.0.1");
        SessionDesc found = default(SessionDesc);
        int seen = 0;
        TarnLibrary.EnumSessions(App, d => { found = d; Interlocked.Increment(ref seen); });
        var watch = Stopwatch.StartNew();
        while (Thread.VolatileRead(ref seen) == 0 && watch.ElapsedMilliseconds < 15000) Thread.Sleep(5);
        TarnLibrary.StopEnumSessions();
        Expect(seen > 0, "the host's session found");
        var join = SessionDesc.Make(App, found.InstanceGuid);
        while (!TarnLibrary.JoinSession(join) && watch.ElapsedMilliseconds < 30000) Thread.Sleep(5);
        uint player = TarnLibrary.CreatePlayer("channel player");

        Channels.Open(ChannelRole.Client);
        TarnLibrary.SendToServer(Plain);  // as a peer without channels sends
        for (int i = 0; i < Ordered; ++i)
            Channels.Send(ChannelConstants.HostPeer, OrderedChannel, ChannelKind.ReliableOrdered, OrderedMessage(i));
        byte[] split = SplitMessage();
        Channels.Send(ChannelConstants.HostPeer, SplitChannel, ChannelKind.Reliable, split);
        Channels.Update();

        int ordered = 0;
        bool splitBack = false, plainBack = false;
        watch.Restart();
        while ((ordered < Ordered || !splitBack || !plainBack) && watch.ElapsedMilliseconds < 30000)
        {
            TarnLibrary.WaitForMessage(Math.Min(Channels.TimeUntilDueMs, 20u));
            Channels.Update();
            ChannelMessage m;
            while (Channels.TryReceive(out m))
            {
                Expect(m.What != Received.Notice, "no notice on a client meanwhile");
                Expect(m.Peer == ChannelConstants.HostPeer, "everything comes from the host");
                if (m.What == Received.Plain)
                {
                    Expect(Encoding.ASCII.GetString(m.Data) == "plain reply:plain from tarn itself", "the plain reply");
                    plainBack = true;
                }
                else if (m.Channel == OrderedChannel)
                {
                    Expect(m.Kind == ChannelKind.ReliableOrdered && Same(m.Data, OrderedMessage(ordered)),
                           "ordered echo " + ordered + " whole and in its turn");
                    ++ordered;
                }
                else
                {
                    Expect(m.Channel == SplitChannel && m.Kind == ChannelKind.Reliable && Same(m.Data, split),
                           "the 100 kB echo whole, once");
                    Expect(!splitBack, "the 100 kB echo once");
                    splitBack = true;
                }
            }
        }
        Expect(ordered == Ordered && splitBack && plainBack,
               "every echo within 30 s: " + ordered + " ordered, split " + splitBack + ", plain " + plainBack);

        ChannelStats s = Channels.GetStats(ChannelConstants.HostPeer);
        long bytes = split.Length;
        for (int i = 0; i < Ordered; ++i) bytes += OrderedMessage(i).Length;
        Expect(s.Size >= ChannelConstants.StatsBytes, "the library wrote its size: " + s.Size);
        // On loopback a round trip may well round to 0 ms.
        Expect(s.SrttMs < 5000 && s.RttVarMs < 5000 && s.RtoMs > 0 && s.RtoMs >= s.SrttMs,
               "a round trip of " + s.SrttMs + " ms, a time-out of " + s.RtoMs + " ms");
        Expect(s.LossPercent >= 0 && s.LossPercent <= 100, "loss in per cent: " + s.LossPercent);
        Expect(s.MessagesSent >= Ordered + 1 && s.MessagesReceived == Ordered + 1, "messages counted");
        Expect(s.BytesSent >= (ulong)bytes && s.BytesReceived == (ulong)bytes, "bytes counted: " + s.BytesReceived);
        Expect(s.PacketsSent > 0 && s.PacketsReceived > 0, "packets counted");

        Throws<ChannelException>("a channel out of range to the host",
                                 () => Channels.Send(ChannelConstants.HostPeer, ChannelConstants.Channels, ChannelKind.Reliable, new byte[1]),
                                 e => e.ChannelCode == ChannelResult.InvalidParam);
        // Reliable messages with no update between them: the queue refuses one
        // long before memory would grow without bound.
        var chunk = new byte[64 * 1024];
        int queued = 0;
        Throws<ChannelException>("a full queue", () =>
        {
            for (; queued < 1000; ++queued) Channels.Send(ChannelConstants.HostPeer, FillerChannel, ChannelKind.Reliable, chunk);
        }, e => Is(e, ChannelResult.QueueFull, "tarnch_Send") && queued > 0);

        Channels.Close();
        TarnLibrary.DestroyPlayer(player);
        TarnLibrary.CloseSession();
        Expect(TarnLibrary.Close() == Result.Ok, "Close");
    }

    static int Main(string[] args)
    {
        try
        {
            if (args.Length == 1 && args[0] == "errors") Errors();
            else if (args.Length == 1 && args[0] == "missing") Missing();
            else if (args.Length == 3 && args[0] == "host") Host(ushort.Parse(args[1]), ushort.Parse(args[2]));
            else if (args.Length == 3 && args[0] == "client") Client(ushort.Parse(args[1]), ushort.Parse(args[2]));
            else throw new Exception("usage: channels_tests.exe errors | missing | host RECEIVE SEND | client RECEIVE SEND");
            if (args[0] != "host") Console.WriteLine("ok");
            return 0;
        }
        catch (Exception e)
        {
            Console.Error.WriteLine(e);
            return 1;
        }
    }
}
