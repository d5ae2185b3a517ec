// tarn for C#: the session layer for games over UDP/IPv4, through P/Invoke.
// One file: drop it into a project (see README.md). Every function of the
// library is cdecl; the records are laid out as tarn.h lays them out, checked
// when the class is first used; the wrappers throw TarnException on an error.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Tarn
{
    // <names>
    // Written by bindings/names/write_names.cpp from tarn.h; do not edit.
    public static class TarnVersion
    {
        public const string String = "0.2.0";
        public const int Major = 0, Minor = 2, Patch = 0;
    }

    public enum Result : uint
    {
        Ok = 0x0,
        NotInitialized = 0x1,
        InvalidParam = 0x2,
        OutOfMemory = 0x3,
        NoSession = 0x4,
        PlayerNotCreated = 0x5,
        InSession = 0x6,
        EnumRunning = 0x7,
        EnumNotRunning = 0x8,
        JoinPending = 0x9,
        SessionNotFound = 0xA,
        NoSuchPlayer = 0xB,
        NoMessage = 0xC,
        NotHost = 0xD,
        NotClient = 0xE,
        WrongPassword = 0xF,
        LogFile = 0x20,
        FilterFile = 0x65,
        TcpipStart = 0x100,
        TcpipNotStarted = 0x200,
        JoinRejected = 0x300,
        BadDescSize = 0x1000,
    }

    public enum Notice : uint
    {
        PlayerCreated = 0x1050,
        PlayerDestroyed = 0x1051,
        SessionClosed = 0x1052,
        ServerSilent = 0x1053,
    }

    public static class TarnConstants
    {
        public const uint NoPlayer = 4294967295;
        public const uint FirstPlayerId = 65536;
        public const uint SessionDescSize = 256;
        public const uint SessionPasswordRequired = 8;
        public const uint PlayerServer = 1;
        public const uint AppDataSize = 128;
        public const uint PasswordSize = 64;
        public const uint GuidSize = 16;
        public const uint AppData2Size = 16;
        public const uint PlayerNameSize = 128;
        public const uint MaxPayload = 65523;
        public const uint WaitLongestMs = 5000;
        public const int SessionDescBytes = 256;
        public const int PlayerDescBytes32 = 136;
        public const int PlayerDescDataSizeOffset32 = 132;
        public const int PlayerDescBytes64 = 144;
        public const int PlayerDescDataSizeOffset64 = 136;
    }
    // </names>

    /// <summary>A library function returned an error.</summary>
    public class TarnException : Exception
    {
        public readonly Result Code;
        public readonly string Function;

        public TarnException(uint code, string function)
            : this(code, function, function + ": " + TarnLibrary.ResultName(code) + " (" + code + ")")
        {
        }

        /// <summary>For the results of a library above tarn (ChannelException), named by it.</summary>
        protected TarnException(uint code, string function, string message)
            : base(message)
        {
            Code = (Result)code;
            Function = function;
        }
    }

    /// <summary>A session, 256 bytes (see tarn.h for the fields each call reads).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SessionDesc
    {
        public uint Size;
        public uint Flags;
        public uint MaxPlayers;
        public uint CurrentPlayers;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = (int)TarnConstants.AppDataSize)] public byte[] AppData;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = (int)TarnConstants.PasswordSize)] public byte[] Password;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = (int)TarnConstants.GuidSize)] public byte[] InstanceGuid;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = (int)TarnConstants.GuidSize)] public byte[] ApplicationGuid;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = (int)TarnConstants.AppData2Size)] public byte[] AppData2;

        /// <summary>A record with Size set, every array allocated and filled from
        /// the arguments (shorter values padded with zeros).</summary>
        public static SessionDesc Make(byte[] applicationGuid, byte[] instanceGuid = null, uint maxPlayers = 0,
                                       string password = null, byte[] appData = null, uint flags = 0)
        {
            var d = new SessionDesc
            {
                Size = TarnConstants.SessionDescSize,
                Flags = flags,
                MaxPlayers = maxPlayers,
                AppData = Field(appData, TarnConstants.AppDataSize, "AppData"),
                Password = Field(password == null ? null : Encoding.UTF8.GetBytes(password),
                                 TarnConstants.PasswordSize, "Password"),
                InstanceGuid = Field(instanceGuid, TarnConstants.GuidSize, "InstanceGuid"),
                ApplicationGuid = Field(applicationGuid, TarnConstants.GuidSize, "ApplicationGuid"),
                AppData2 = Field(null, TarnConstants.AppData2Size, "AppData2"),
            };
            return d;
        }

        public bool RequiresPassword
        {
            get { return (Flags & TarnConstants.SessionPasswordRequired) != 0; }
        }

        internal static byte[] Field(byte[] value, uint width, string name)
        {
            var field = new byte[width];
            if (value == null) return field;
            if (value.Length > width)
                throw new ArgumentException(name + " holds " + width + " bytes, not " + value.Length);
            Array.Copy(value, field, value.Length);
            return field;
        }
    }

    /// <summary>A player: 136 bytes in a 32-bit process, 144 in a 64-bit one.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PlayerDesc
    {
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = (int)TarnConstants.PlayerNameSize)] public byte[] Name;
        public IntPtr PlayerData;
        public uint PlayerDataSize;
    }

    /// <summary>A message taken by TryGetMessage: Tag is a PlayerId, or 0 for a notice.</summary>
    public struct Message
    {
        public uint Tag;
        public byte[] Data;

        /// <summary>The notice's type, for Tag 0; null for data.</summary>
        public Notice? Notice
        {
            get { return NoticeOf(Tag, Data, Data == null ? 0 : Data.Length); }
        }

        /// <summary>The notice's 32-bit value (a PlayerId, or seconds of silence).</summary>
        public uint Value
        {
            get { return ValueOf(Data, Data == null ? 0 : Data.Length); }
        }

        /// <summary>The notice's type of a message of size bytes in data with this tag
        /// (as TryGetMessage into a buffer gives them); null for data.</summary>
        public static Notice? NoticeOf(uint tag, byte[] data, int size)
        {
            if (tag != 0 || size < 4) return null;
            return (Notice)(uint)(data[0] | (data[1] << 8));
        }

        /// <summary>The 32-bit value of a notice of size bytes in data; 0 when it has none.</summary>
        public static uint ValueOf(byte[] data, int size)
        {
            return size >= 8 ? BitConverter.ToUInt32(data, 4) : 0;
        }
    }

    /// <summary>Marks a static method that native code calls, for Unity's IL2CPP,
    /// which recognises the attribute by its name.</summary>
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type) { }
    }

    /// <summary>The library's functions, cdecl, as tarn.h declares them.</summary>
    public static class Native
    {
        // "tarn" is tarn.dll on Windows and libtarn.so on Linux.
        public const string Library = "tarn";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void EnumSessionsCallback(IntPtr desc, uint context);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_Init();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_Close();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_InitTCPIP([MarshalAs(UnmanagedType.LPStr)] string server);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_CloseTCPIP();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_SetPorts(ushort receivePort, ushort sendPort);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_SetDynamicPortUsage(uint enable);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_GetRecvPort(out uint port);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_EnableServerCompression(uint enable);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_EnableClientCompression(uint enable);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_EnableLogFile([MarshalAs(UnmanagedType.LPStr)] string path, uint enable);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_LoadIPFilterFile([MarshalAs(UnmanagedType.LPStr)] string path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_EnumSessions(ref SessionDesc desc, uint reserved1, EnumSessionsCallback callback, uint context, uint reserved2);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_StopEnumSessions();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_JoinSession(ref SessionDesc desc);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_CancelJoin();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_HostSession(ref SessionDesc desc);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_CloseSession();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_CreatePlayer(out uint outId, ref PlayerDesc desc, uint flags);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_DestroyPlayer(uint id);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_GetPlayerName(uint id, ref PlayerDesc desc);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_GetServerId(out uint id);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_GetMessage(byte[] buffer, out uint size, out uint tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_SendToClient(byte[] data, uint size, uint to);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_SendToServer(byte[] data, uint size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint tarn_WaitForMessage(uint timeoutMs);
    }

    /// <summary>The library with wrappers that throw TarnException. The library is
    /// one per process, used from one thread at a time: Init ... Close.</summary>
    public static class TarnLibrary
    {
        // Kept in a static field, so the collector never frees the delegate
        // that the library's enumeration thread calls.
        static readonly Native.EnumSessionsCallback Trampoline = OnSession;
        static Action<SessionDesc> handler;
        static Exception callbackError;
        static readonly byte[] MessageBuffer = new byte[TarnConstants.MaxPayload];

        static TarnLibrary()
        {
            CheckLayouts();
        }

        /// <summary>Throws when a record's marshalled layout is not tarn.h's for this
        /// process's pointer width.</summary>
        public static void CheckLayouts()
        {
            bool wide = IntPtr.Size == 8;
            Expect("SessionDesc", Marshal.SizeOf(typeof(SessionDesc)), TarnConstants.SessionDescBytes);
            Expect("SessionDesc.AppData2", (int)Marshal.OffsetOf(typeof(SessionDesc), "AppData2"), 240);
            Expect("PlayerDesc", Marshal.SizeOf(typeof(PlayerDesc)),
                   wide ? TarnConstants.PlayerDescBytes64 : TarnConstants.PlayerDescBytes32);
            Expect("PlayerDesc.PlayerDataSize", (int)Marshal.OffsetOf(typeof(PlayerDesc), "PlayerDataSize"),
                   wide ? TarnConstants.PlayerDescDataSizeOffset64 : TarnConstants.PlayerDescDataSizeOffset32);
        }

        static void Expect(string what, int got, int expected)
        {
            if (got != expected)
                throw new InvalidOperationException("tarn: " + what + " is " + got + " here, but " + expected + " in tarn.h");
        }

        /// <summary>"TARN_ERR_NO_SESSION" for 4; "result N" for no result code.</summary>
        public static string ResultName(uint code)
        {
            if (!Enum.IsDefined(typeof(Result), code)) return "result " + code;
            string name = ((Result)code).ToString();
            return name == "Ok" ? "TARN_OK" : HeaderName("TARN_ERR", name);
        }

        /// <summary>"TARN_ERR_NO_SESSION" from "TARN_ERR" and "NoSession": a name of the
        /// C headers again from its C# name.</summary>
        internal static string HeaderName(string prefix, string pascal)
        {
            var upper = new StringBuilder(prefix);
            foreach (char c in pascal)
            {
                if (char.IsUpper(c)) upper.Append('_');
                upper.Append(char.ToUpperInvariant(c));
            }
            return upper.ToString();
        }

        static void Check(uint result, string function)
        {
            if (result != 0) throw new TarnException(result, function);
        }

        /// <summary>tarn_Init; a second one closes the library first, as tarn_Close does.
        /// The first call into the library: where the library is missing it throws a
        /// DllNotFoundException that says where to put it.</summary>
        public static void Init()
        {
            uint result;
            try
            {
                result = Native.tarn_Init();
            }
            catch (DllNotFoundException e)
            {
                throw new DllNotFoundException(MissingLibrary, e);
            }
            Check(result, "tarn_Init");
            EndEnumeration();
        }

        const string MissingLibrary =
            "tarn: the library was not found (tarn.dll on Windows, libtarn.so on Linux). With mono, put the " +
            "folder of libtarn.so in LD_LIBRARY_PATH or libtarn.so beside the program (the .deb installs it in " +
            "/usr/lib); in Unity, Assets/Plugins/x86_64/tarn.dll and Assets/Plugins/x86/tarn.dll. " +
            "See bindings/csharp/README.md.";

        /// <summary>tarn_Close; returns its result (TcpipNotStarted when the endpoints
        /// were never opened) rather than throwing.</summary>
        public static Result Close()
        {
            var result = (Result)Native.tarn_Close();
            if (result != Result.EnumRunning) EndEnumeration();
            return result;
        }

        public static void InitTcpip(string server) { Check(Native.tarn_InitTCPIP(server), "tarn_InitTCPIP"); }
        public static void CloseTcpip() { Check(Native.tarn_CloseTCPIP(), "tarn_CloseTCPIP"); EndEnumeration(); }
        public static void SetPorts(ushort receivePort, ushort sendPort) { Check(Native.tarn_SetPorts(receivePort, sendPort), "tarn_SetPorts"); }
        public static void SetDynamicPortUsage(bool enable) { Check(Native.tarn_SetDynamicPortUsage(enable ? 1u : 0u), "tarn_SetDynamicPortUsage"); }
        public static uint RecvPort { get { uint p; Check(Native.tarn_GetRecvPort(out p), "tarn_GetRecvPort"); return p; } }
        public static void EnableServerCompression(bool enable) { Check(Native.tarn_EnableServerCompression(enable ? 1u : 0u), "tarn_EnableServerCompression"); }
        public static void EnableClientCompression(bool enable) { Check(Native.tarn_EnableClientCompression(enable ? 1u : 0u), "tarn_EnableClientCompression"); }
        /// <summary>Opens the join log at path (enable true) or closes it (enable false,
        /// when path may be null).</summary>
        public static void EnableLogFile(string path, bool enable)
        {
            if (enable && path == null) throw new ArgumentNullException("path");
            Check(Native.tarn_EnableLogFile(path, enable ? 1u : 0u), "tarn_EnableLogFile");
        }

        public static void LoadIPFilterFile(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            Check(Native.tarn_LoadIPFilterFile(path), "tarn_LoadIPFilterFile");
        }

        /// <summary>Starts an enumeration: onSession receives a copy of each session
        /// found, on the library's enumeration thread, about fifty times a second
        /// for each, until StopEnumSessions; it must return quickly. Calls into the
        /// library from it that would wait for that thread are refused with
        /// EnumRunning. An exception from onSession never reaches the library: the
        /// first is kept, onSession is not called again, and StopEnumSessions
        /// throws it (as the inner exception of an InvalidOperationException).</summary>
        public static void EnumSessions(byte[] applicationGuid, Action<SessionDesc> onSession)
        {
            if (applicationGuid == null) throw new ArgumentNullException("applicationGuid");
            if (onSession == null) throw new ArgumentNullException("onSession");
            if (handler != null) throw new TarnException((uint)Result.EnumRunning, "tarn_EnumSessions");
            var desc = SessionDesc.Make(applicationGuid);
            callbackError = null;
            handler = onSession;
            uint result = Native.tarn_EnumSessions(ref desc, 0, Trampoline, 0, 0);
            if (result != 0)
            {
                handler = null;
                throw new TarnException(result, "tarn_EnumSessions");
            }
        }

        public static void StopEnumSessions()
        {
            Check(Native.tarn_StopEnumSessions(), "tarn_StopEnumSessions");
            EndEnumeration();
            Exception error = callbackError;
            callbackError = null;
            if (error != null) throw new InvalidOperationException("tarn: the enumeration callback threw", error);
        }

        static void EndEnumeration() { handler = null; }

        [MonoPInvokeCallback(typeof(Native.EnumSessionsCallback))]
        static void OnSession(IntPtr desc, uint context)
        {
            // On the library's thread: no exception may unwind into C.
            Action<SessionDesc> h = handler;
            if (h == null || callbackError != null) return;
            try
            {
                h((SessionDesc)Marshal.PtrToStructure(desc, typeof(SessionDesc)));
            }
            catch (Exception e)
            {
                callbackError = e;
            }
        }

        /// <summary>One poll of tarn_JoinSession: false while pending, true once joined;
        /// throws for a refusal (WrongPassword, JoinRejected) and other errors.</summary>
        public static bool JoinSession(SessionDesc desc)
        {
            uint result = Native.tarn_JoinSession(ref desc);
            if (result == (uint)Result.JoinPending) return false;
            Check(result, "tarn_JoinSession");
            EndEnumeration();
            return true;
        }

        public static void CancelJoin() { Check(Native.tarn_CancelJoin(), "tarn_CancelJoin"); }
        public static void HostSession(SessionDesc desc) { Check(Native.tarn_HostSession(ref desc), "tarn_HostSession"); EndEnumeration(); }
        public static void CloseSession() { Check(Native.tarn_CloseSession(), "tarn_CloseSession"); }

        /// <summary>Creates a player (the name as UTF-8, at most 128 bytes; data copied
        /// during the call) and returns its PlayerId.</summary>
        public static uint CreatePlayer(string name, byte[] data = null, uint flags = 0)
        {
            if (name == null) throw new ArgumentNullException("name");
            var desc = new PlayerDesc { Name = SessionDesc.Field(Encoding.UTF8.GetBytes(name), TarnConstants.PlayerNameSize, "Name") };
            GCHandle pinned = default(GCHandle);
            try
            {
                if (data != null && data.Length > 0)
                {
                    pinned = GCHandle.Alloc(data, GCHandleType.Pinned);
                    desc.PlayerData = pinned.AddrOfPinnedObject();
                    desc.PlayerDataSize = (uint)data.Length;
                }
                uint id;
                Check(Native.tarn_CreatePlayer(out id, ref desc, flags), "tarn_CreatePlayer");
                return id;
            }
            finally
            {
                if (pinned.IsAllocated) pinned.Free();
            }
        }

        public static void DestroyPlayer(uint id) { Check(Native.tarn_DestroyPlayer(id), "tarn_DestroyPlayer"); }

        /// <summary>The player's name, and a copy of its data.</summary>
        public static string GetPlayerName(uint id, out byte[] data)
        {
            var desc = new PlayerDesc { Name = new byte[TarnConstants.PlayerNameSize] };
            Check(Native.tarn_GetPlayerName(id, ref desc), "tarn_GetPlayerName");
            data = new byte[desc.PlayerDataSize];
            if (desc.PlayerData != IntPtr.Zero && data.Length > 0) Marshal.Copy(desc.PlayerData, data, 0, data.Length);
            int length = Array.IndexOf(desc.Name, (byte)0);
            return Encoding.UTF8.GetString(desc.Name, 0, length < 0 ? desc.Name.Length : length);
        }

        public static uint ServerId { get { uint id; Check(Native.tarn_GetServerId(out id), "tarn_GetServerId"); return id; } }

        /// <summary>Takes the oldest waiting message into a new array; false when none
        /// waits. A game that polls every frame takes them into a buffer of its own
        /// instead (the overload below), which allocates nothing.</summary>
        public static bool TryGetMessage(out Message message)
        {
            uint tag;
            int size;
            message = default(Message);
            if (!TryGetMessage(MessageBuffer, out tag, out size)) return false;
            message.Tag = tag;
            message.Data = new byte[size];
            Array.Copy(MessageBuffer, message.Data, size);
            return true;
        }

        /// <summary>Takes the oldest waiting message into the caller's buffer, which must
        /// hold TarnConstants.MaxPayload bytes (the library writes up to that many):
        /// its bytes are buffer[0 .. size), tag is a PlayerId or 0 for a notice
        /// (Message.NoticeOf, Message.ValueOf read one). False when none waits.
        /// Allocates nothing: keep one buffer and poll every frame.</summary>
        public static bool TryGetMessage(byte[] buffer, out uint tag, out int size)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (buffer.Length < TarnConstants.MaxPayload)
                throw new ArgumentException("buffer holds " + buffer.Length + " bytes; a message may take " +
                                            TarnConstants.MaxPayload, "buffer");
            uint got;
            uint result = Native.tarn_GetMessage(buffer, out got, out tag);
            size = (int)got;
            if (result == (uint)Result.NoMessage) return false;
            Check(result, "tarn_GetMessage");
            return true;
        }

        /// <summary>Waits until a message waits (true: TryGetMessage takes it) or
        /// timeoutMs have passed (false), and takes none; 0 only tests. The library
        /// waits at most TarnConstants.WaitLongestMs (about 5 s) whatever the
        /// time-out. For a server or bot without a frame loop: it returns as soon
        /// as a message arrives and uses no CPU meanwhile.</summary>
        public static bool WaitForMessage(uint timeoutMs)
        {
            uint result = Native.tarn_WaitForMessage(timeoutMs);
            if (result == (uint)Result.NoMessage) return false;
            Check(result, "tarn_WaitForMessage");
            return true;
        }

        public static void SendToClient(byte[] data, uint to)
        {
            if (data == null) throw new ArgumentNullException("data");
            Check(Native.tarn_SendToClient(data, (uint)data.Length, to), "tarn_SendToClient");
        }

        public static void SendToServer(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            Check(Native.tarn_SendToServer(data, (uint)data.Length), "tarn_SendToServer");
        }
    }
}
