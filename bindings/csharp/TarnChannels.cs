// tarn channels for C#: reliable, ordered and split messages above tarn,
// through P/Invoke of tarn_channels (tarn_channels.dll beside tarn.dll,
// libtarn_channels.so beside libtarn.so). Add it to a project beside Tarn.cs.
// Every function is cdecl; the records are checked when the class is first
// used; the wrappers throw ChannelException for the channels' own results and
// TarnException for tarn's, passed on.
using System;
using System.Runtime.InteropServices;

namespace Tarn
{
    // <names>
    // Written by bindings/names/write_names.cpp from tarn/channels.h; do not edit.
    public enum ChannelResult : uint
    {
        Ok = 0x0,
        NotOpen = 0x2001,
        InvalidParam = 0x2002,
        TooLong = 0x2003,
        QueueFull = 0x2004,
        NoMessage = 0x2005,
        BufferTooSmall = 0x2006,
        NoSuchPeer = 0x2007,
    }

    public enum ChannelRole : uint
    {
        Host = 0x1,
        Client = 0x2,
    }

    public enum ChannelKind : uint
    {
        Unreliable = 0x0,
        UnreliableSequenced = 0x1,
        Reliable = 0x2,
        ReliableOrdered = 0x3,
    }

    public enum Received : uint
    {
        Message = 0x1,
        Plain = 0x2,
        Notice = 0x3,
    }

    public static class ChannelConstants
    {
        public const uint HostPeer = 0;
        public const uint Channels = 8;
        public const uint MaxMessage = 65477;
        public const uint MaxReliableMessage = 1048576;
        public const uint DefaultPieceSize = 1200;
        public const uint MinPieceSize = 512;
        public const uint MaxPieceSize = 65469;
        public const uint NothingDue = 4294967295;
        public const int ReceivedBytes = 20;
        public const int StatsBytes = 112;
        public const int StatsLossPercentOffset = 16;
        public const int StatsDroppedOffset = 88;
        public const int StatsCongestionWindowOffset = 104;
    }
    // </names>

    /// <summary>A result of tarn channels' own (from 0x2000); one of tarn's that the
    /// channels passed on is a plain TarnException.</summary>
    public class ChannelException : TarnException
    {
        public readonly ChannelResult ChannelCode;

        public ChannelException(uint code, string function)
            : base(code, function, function + ": " + Channels.ResultName(code) + " (0x" + code.ToString("X") + ")")
        {
            ChannelCode = (ChannelResult)code;
        }
    }

    /// <summary>TarnchReceived: what TryReceive took, with the size of its bytes.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct ChannelReceived
    {
        public Received What;
        /// <summary>The client's PlayerId on the host; ChannelConstants.HostPeer on a client; 0 for a notice.</summary>
        public uint Peer;
        public uint Channel;
        public ChannelKind Kind;
        public uint Size;
    }

    /// <summary>A channel message, plain data from a peer that sent without channels,
    /// or one of tarn's notices, unchanged, with its bytes in a new array.</summary>
    public struct ChannelMessage
    {
        public Received What;
        public uint Peer;
        public uint Channel;
        public ChannelKind Kind;
        public byte[] Data;

        /// <summary>The notice's type, for a notice; null otherwise.</summary>
        public Notice? Notice
        {
            get { return What == Received.Notice ? Message.NoticeOf(0, Data, Data.Length) : null; }
        }

        /// <summary>The notice's 32-bit value (a PlayerId, or seconds of silence).</summary>
        public uint Value
        {
            get { return Message.ValueOf(Data, Data == null ? 0 : Data.Length); }
        }
    }

    /// <summary>TarnchStats: the figures of one peer. SrttMs is 0 before the first
    /// round trip is measured; LossPercent is 0 to 100.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct ChannelStats
    {
        public uint Size;
        public uint SrttMs;
        public uint RttVarMs;
        public uint RtoMs;
        public double LossPercent;
        public uint MessagesInFlight;
        public uint BytesInFlight;
        public ulong Resends;
        public ulong PacketsSent;
        public ulong PacketsReceived;
        public ulong MessagesSent;
        public ulong MessagesReceived;
        public ulong BytesSent;
        public ulong BytesReceived;
        public ulong Dropped;
        public ulong UnreliableDropped;
        public uint CongestionWindow;
    }

    /// <summary>The functions of tarn/channels.h, cdecl.</summary>
    public static class ChannelsNative
    {
        // "tarn_channels" is tarn_channels.dll on Windows and libtarn_channels.so on Linux.
        public const string Library = "tarn_channels";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_Open(uint role);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_Close();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_SetPieceSize(uint bytes);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_Send(uint peer, uint channel, uint kind, byte[] data, uint size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_Update();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_GetTimeUntilDue(out uint ms);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_Receive(byte[] buffer, uint capacity, out ChannelReceived got);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarnch_GetStats(uint peer, IntPtr stats);
    }

    /// <summary>The channel layer with wrappers that throw. Process-wide like tarn and
    /// used from the same thread: Open once tarn hosts or has joined a session,
    /// then every frame Update and TryReceive; Close at the end. What Send queues
    /// leaves at the next Update.</summary>
    public static class Channels
    {
        // The room given to tarnch_GetStats: a newer library may append fields to
        // the record, and writes its own size into the first; the fields known
        // here are read.
        const int StatsRoom = 1024;
        static byte[] receiveBuffer = new byte[TarnConstants.MaxPayload];

        static Channels()
        {
            CheckLayouts();
        }

        /// <summary>Throws when a record's marshalled layout is not tarn/channels.h's.</summary>
        public static void CheckLayouts()
        {
            Expect("ChannelReceived", Marshal.SizeOf(typeof(ChannelReceived)), ChannelConstants.ReceivedBytes);
            // The header may lengthen TarnchStats with fields at its end; those known
            // here must lie where it puts them.
            if (Marshal.SizeOf(typeof(ChannelStats)) > ChannelConstants.StatsBytes)
                throw new InvalidOperationException("tarn: ChannelStats is " + Marshal.SizeOf(typeof(ChannelStats)) +
                                                    " bytes here, but " + ChannelConstants.StatsBytes +
                                                    " in tarn/channels.h");
            Expect("ChannelStats.LossPercent", (int)Marshal.OffsetOf(typeof(ChannelStats), "LossPercent"),
                   ChannelConstants.StatsLossPercentOffset);
            Expect("ChannelStats.Dropped", (int)Marshal.OffsetOf(typeof(ChannelStats), "Dropped"),
                   ChannelConstants.StatsDroppedOffset);
            Expect("ChannelStats.CongestionWindow", (int)Marshal.OffsetOf(typeof(ChannelStats), "CongestionWindow"),
                   ChannelConstants.StatsCongestionWindowOffset);
        }

        static void Expect(string what, int got, int expected)
        {
            if (got != expected)
                throw new InvalidOperationException("tarn: " + what + " is " + got + " here, but " + expected +
                                                    " in tarn/channels.h");
        }

        /// <summary>"TARNCH_ERR_QUEUE_FULL" for 0x2004, tarn's names for tarn's results.</summary>
        public static string ResultName(uint code)
        {
            if (code == 0 || !Enum.IsDefined(typeof(ChannelResult), code)) return TarnLibrary.ResultName(code);
            return TarnLibrary.HeaderName("TARNCH_ERR", ((ChannelResult)code).ToString());
        }

        static void Check(uint result, string function)
        {
            if (result == 0) return;
            if (Enum.IsDefined(typeof(ChannelResult), result)) throw new ChannelException(result, function);
            throw new TarnException(result, function);
        }

        /// <summary>tarnch_Open: starts the channel layer as the host or a client of the
        /// session that tarn hosts or has joined; earlier channel state is freed.</summary>
        public static void Open(ChannelRole role)
        {
            uint result;
            try
            {
                result = ChannelsNative.tarnch_Open((uint)role);
            }
            catch (DllNotFoundException e)
            {
                throw new DllNotFoundException(MissingLibrary, e);
            }
            Check(result, "tarnch_Open");
        }

        const string MissingLibrary =
            "tarn: tarn channels was not found (tarn_channels.dll on Windows, libtarn_channels.so on Linux): " +
            "put it beside tarn's library, where the build and the packages put it. See bindings/csharp/README.md.";

        /// <summary>Frees every peer's channel state; what was not acknowledged is dropped.</summary>
        public static void Close() { ChannelsNative.tarnch_Close(); }

        /// <summary>The most message bytes in one piece of a split message, for what is
        /// sent from now on (ChannelConstants.MinPieceSize to MaxPieceSize).</summary>
        public static void SetPieceSize(uint bytes) { Check(ChannelsNative.tarnch_SetPieceSize(bytes), "tarnch_SetPieceSize"); }

        /// <summary>Queues data (copied) for peer on channel with a delivery kind; it
        /// leaves at the next Update. peer: the client's PlayerId on the host,
        /// ChannelConstants.HostPeer on a client. Throws ChannelException with
        /// QueueFull when the peer's queue has no room (nothing was queued: send
        /// again after later updates), TooLong, InvalidParam.</summary>
        public static void Send(uint peer, uint channel, ChannelKind kind, byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            Check(ChannelsNative.tarnch_Send(peer, channel, (uint)kind, data, (uint)data.Length), "tarnch_Send");
        }

        /// <summary>The drive: takes what tarn received, sends what was queued, what is
        /// due again and the acknowledgements owed. Once per frame, and after Sends.</summary>
        public static void Update() { Check(ChannelsNative.tarnch_Update(), "tarnch_Update"); }

        /// <summary>Milliseconds until Update has something to send again (0: now);
        /// ChannelConstants.NothingDue when nothing waits. A loop that waits in
        /// TarnLibrary.WaitForMessage waits no longer than this.</summary>
        public static uint TimeUntilDueMs
        {
            get
            {
                uint ms;
                Check(ChannelsNative.tarnch_GetTimeUntilDue(out ms), "tarnch_GetTimeUntilDue");
                return ms;
            }
        }

        /// <summary>Takes the oldest of what arrived into the caller's buffer: its bytes
        /// are buffer[0 .. got.Size). A message longer than the buffer replaces it
        /// with one of the message's size, so a game that keeps one buffer
        /// allocates only for the longest message so far. False when nothing waits.</summary>
        public static bool TryReceive(ref byte[] buffer, out ChannelReceived got)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            while (true)
            {
                uint result = ChannelsNative.tarnch_Receive(buffer, (uint)buffer.Length, out got);
                if (result == (uint)ChannelResult.BufferTooSmall)
                {
                    buffer = new byte[got.Size];  // the message stays for the retry
                    continue;
                }
                if (result == (uint)ChannelResult.NoMessage) return false;
                Check(result, "tarnch_Receive");
                return true;
            }
        }

        /// <summary>Takes the oldest of what arrived with its bytes in a new array; false
        /// when nothing waits.</summary>
        public static bool TryReceive(out ChannelMessage message)
        {
            ChannelReceived got;
            message = default(ChannelMessage);
            if (!TryReceive(ref receiveBuffer, out got)) return false;
            message.What = got.What;
            message.Peer = got.Peer;
            message.Channel = got.Channel;
            message.Kind = got.Kind;
            message.Data = new byte[got.Size];
            Array.Copy(receiveBuffer, message.Data, (int)got.Size);
            return true;
        }

        /// <summary>The figures of peer (the client's PlayerId on the host,
        /// ChannelConstants.HostPeer on a client). Throws ChannelException with
        /// NoSuchPeer when no channel state exists for it.</summary>
        public static ChannelStats GetStats(uint peer)
        {
            IntPtr room = Marshal.AllocHGlobal(StatsRoom);
            try
            {
                for (int i = 0; i < StatsRoom; i += 4) Marshal.WriteInt32(room, i, 0);
                Marshal.WriteInt32(room, 0, StatsRoom);
                Check(ChannelsNative.tarnch_GetStats(peer, room), "tarnch_GetStats");
                int written = Marshal.ReadInt32(room, 0), known = Marshal.SizeOf(typeof(ChannelStats));
                if (written < known)
                    throw new InvalidOperationException("tarn: the library's TarnchStats is " + written +
                                                        " bytes, fewer than the " + known + " read here");
                return (ChannelStats)Marshal.PtrToStructure(room, typeof(ChannelStats));
            }
            finally
            {
                Marshal.FreeHGlobal(room);
            }
        }
    }
}
