#pragma once

// ftplib: a blocking FTP client on plain sockets. Each call sends one or a few commands on the
// control connection, reads the reply and returns 1 for success and 0 for failure; the last reply
// line (or the text of the last local error) stays available through LastResponse(). Data transfers
// open a second connection, passive by default.
//
// Explicit TLS: NegotiateEncryption sends AUTH TLS and runs the handshake on the control
// connection; SetDataEncryption(secure) sends PBSZ 0 and PROT P so that every later data connection
// runs TLS too, resuming the control connection's session. The server's certificate must chain to a
// certificate the system trusts (OpenSSL's default paths, SSL_CERT_FILE / SSL_CERT_DIR honoured) and
// name the host given to Connect; a certificate that fails is refused (the connection closes) unless
// the certificate callback, given the OpenSSL X509* of the server, accepts it.
//
// Not thread-safe: one object is used by one thread at a time; separate objects are independent.
// Every wait is bounded: without an idle callback a connect, a reply or a data transfer that stays
// silent for longer than the time-out (SetTimeout, 30000 ms by default) fails.

#include "znftp_global.h"

typedef int (*FtpCallbackXfer)(long bytes, void* arg);
typedef int (*FtpCallbackIdle)(void* arg);
typedef void (*FtpCallbackLog)(char* text, void* arg, bool received);
typedef bool (*FtpCallbackCert)(void* arg, void* certificate);

// The record of one connection, control or data.
struct ftphandle
{
    struct ftptime
    {
        int tv_sec;
        int tv_usec;
    };

    char* writePos;           // where the next received bytes go in the line buffer
    char* readPos;            // next buffered byte to hand out
    int socket;               // the connection's socket, -1 when there is none
    int bytesAvailable;       // bytes buffered and not yet handed out
    int spaceLeft;            // free bytes left in the line buffer
    char* lineBuffer;         // 1024 bytes; control connections and text-mode data connections
    int direction;            // 0 control, 1 data for reading, 2 data for writing
    ftphandle* control;       // for a data connection: the control connection; else null
    int connectionMode;       // ftplib::connmode
    ftptime idleTime;         // how long a wait lasts before the idle callback is called
    FtpCallbackXfer transferCallback;
    FtpCallbackIdle idleCallback;
    FtpCallbackLog logCallback;
    void* callbackArg;
    long bytesTransferred;
    long callbackBytes;
    long bytesSinceCallback;
    char response[256];
    long restOffset;
    bool correctPasv;
    int timeoutMs;            // bound of every wait that has no idle callback
    bool readFailed;          // the last read ended in an error rather than at the end of data
    void* tls;                // the connection's TLS session (OpenSSL SSL*), null while in clear
    // Control connection only:
    void* tlsContext;         // OpenSSL SSL_CTX* of the session, null before AUTH TLS
    void* tlsSession;         // SSL_SESSION* the next data connection resumes (a TLS 1.3 ticket serves once)
    bool dataTls;             // data connections run TLS (PROT P)
    FtpCallbackCert certCallback;  // asked about a certificate that failed the checks
    char host[256];           // the name or address the server's certificate must be for
};

class ZNFTP_EXPORT ftplib
{
public:
    enum accesstype
    {
        nameList = 1,
        longList,
        fileRead,
        fileWrite,
        fileReadAt,
        fileWriteAt
    };

    enum transfermode
    {
        textMode = 'A',
        binaryMode = 'I'
    };

    enum connmode
    {
        passive = 1,
        active
    };

    enum fxpmethod
    {
        destinationPassive = 0,
        sourcePassive = 1
    };

    enum dataencryption
    {
        unencrypted = 0,
        secure = 1
    };

    ftplib();
    ~ftplib();

    int Connect(const char* host);
    int Login(const char* user, const char* pass);
    int Site(const char* cmd);
    int SysType(char* buf, int max);
    int Mkdir(const char* path);
    int Chdir(const char* path);
    int Cdup();
    int Rmdir(const char* path);
    int Pwd(char* buf, int max);
    int Nlst(const char* outputFile, const char* path);
    int Dir(const char* outputFile, const char* path);
    int Size(const char* path, int* size, transfermode mode = binaryMode);
    int ModDate(const char* path, char* buf, int max);
    int Get(const char* localFile, const char* path, transfermode mode = binaryMode, long offset = 0);
    int Put(const char* localFile, const char* path, transfermode mode = binaryMode, long offset = 0);
    int Rename(const char* from, const char* to);
    int Delete(const char* path);
    int Quit();
    int Raw(const char* cmd);

    ftphandle* RawOpen(const char* path, accesstype type, transfermode mode);
    int RawRead(void* buf, int max, ftphandle* data);
    int RawWrite(void* buf, int len, ftphandle* data);
    int RawClose(ftphandle* data);

    static int Fxp(ftplib* source, ftplib* destination, const char* sourcePath,
                   const char* destinationPath, transfermode mode, fxpmethod method);

    char* LastResponse();

    void SetConnmode(connmode mode);
    void SetCorrectPasv(bool correct);
    void SetCallbackArg(void* arg);
    void SetCallbackBytes(long bytes);
    void SetCallbackIdleFunction(FtpCallbackIdle function);
    void SetCallbackLogFunction(FtpCallbackLog function);
    void SetCallbackXferFunction(FtpCallbackXfer function);
    void SetCallbackIdletime(int ms);
    void SetCallbackCertFunction(FtpCallbackCert function);
    // Bound of connects, replies and data waits that have no idle callback (milliseconds, > 0).
    void SetTimeout(int ms);

    int NegotiateEncryption();
    int SetDataEncryption(dataencryption encryption);

private:
    ftphandle* mp_ftphandle;

    int FtpSendCmd(const char* cmd, char expected, ftphandle* control);
    // Sends "VERB argument" on the control connection; 0 when the argument does not fit.
    int SendVerb(const char* verb, const char* arg, unsigned reserve, char expected);
    int readresp(char expected, ftphandle* control);
    int readline(char* buf, int max, ftphandle* control);
    int writeline(const char* buf, int len, ftphandle* data);
    int socket_wait(ftphandle* handle);
    int FtpAccess(const char* path, accesstype type, transfermode mode, ftphandle* control, ftphandle** data);
    int FtpOpenPasv(ftphandle* control, ftphandle** data, transfermode mode, int dir, char* cmd);
    int FtpOpenPort(ftphandle* control, ftphandle** data, transfermode mode, int dir, char* cmd);
    int FtpAcceptConnection(ftphandle* data, ftphandle* control);
    int FtpRead(void* buf, int max, ftphandle* data);
    int FtpWrite(const void* buf, int len, ftphandle* data);
    int FtpClose(ftphandle* data);
    int FtpXfer(const char* localFile, const char* path, ftphandle* control, accesstype type, transfermode mode);
    int CorrectPasvResponse(unsigned char* address);
    void sprint_rest(char* buf, long offset);
    void ClearHandle();
};
