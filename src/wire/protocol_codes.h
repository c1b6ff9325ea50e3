// Numbers of the wire protocol: message numbers, transaction numbers, the local failure codes
// that a session leaves in `code`, and the results of a session.
#pragma once

namespace vxfer {

// Message numbers. A reply carries the number of the message it answers plus one; 191 may come
// at any point instead.
inline constexpr int kMsgIdentifyRequest = 110;
inline constexpr int kMsgIdentifyReply = 111;
inline constexpr int kMsgDataBlock = 120;
inline constexpr int kMsgDataAck = 121;
inline constexpr int kMsgBlockRequest = 130;
inline constexpr int kMsgBlockReply = 131;
inline constexpr int kMsgEndRequest = 190;
inline constexpr int kMsgEndReply = 191;

// Transaction numbers. Below 31 a send, 31 to 60 a reception, 61 and above identification only.
inline constexpr int kTxnSend = 1;
inline constexpr int kTxnSendResumed = 2;
inline constexpr int kTxnSendEvent = 3;
inline constexpr int kTxnSendOtherOperator = 5;
inline constexpr int kTxnTestSendResumed = 10;
inline constexpr int kTxnTestSend = 11;
inline constexpr int kTxnSendNetwork = 19;
inline constexpr int kTxnListAwaiting = 31;
inline constexpr int kTxnListAll = 32;
inline constexpr int kTxnList3 = 33;
inline constexpr int kTxnDownload = 34;
inline constexpr int kTxnReceive = 35;
inline constexpr int kTxnListNetwork = 36;
inline constexpr int kTxnReceiveNetwork = 39;
inline constexpr int kTxnList4 = 40;
inline constexpr int kTxnListProtocol = 42;
inline constexpr int kTxnDownloadConfig = 60;
inline constexpr int kTxnVerify = 61;
inline constexpr int kTxnLogon = 62;
inline constexpr int kTxnTestTransaction = 63;
inline constexpr int kTxnTestStoreText = 64;
inline constexpr int kTxnPasswordChange = 65;
inline constexpr int kTxnTestLastLogon = 66;
inline constexpr int kTxnDownloadOperator = 67;
inline constexpr int kTxnDownloadEvent = 68;
inline constexpr int kTxnTestVersion = 71;
inline constexpr int kTxnTestConnectivity = 72;
inline constexpr int kTxnTestS = 73;
inline constexpr int kTxnTestR = 76;

inline constexpr int kLastSendTransaction = 30;
inline constexpr int kLastReceiveTransaction = 60;
inline bool IsSendTransaction(int t) { return t <= kLastSendTransaction; }
inline bool IsReceiveTransaction(int t) { return t > kLastSendTransaction && t <= kLastReceiveTransaction; }
inline bool IsIdentifyOnlyTransaction(int t) { return t > kLastReceiveTransaction; }

// Failure codes the client itself leaves in `code` (code2 carries the detail).
inline constexpr int kCodeJoinFailed = 34;         // joining of received plain volumes
inline constexpr int kCodeBlockIo = 57;            // a block could not be read or written
inline constexpr int kCodeDigestMismatch = 62;     // digest of received data differs
inline constexpr int kCodeRestoreFailed = 63;      // decompression or unzip failed
inline constexpr int kCodeVolumeFile = 77;         // encrypted volume file unusable
inline constexpr int kCodeConnect = 121;           // socket creation or connection failed
inline constexpr int kCodeWrongReply = 123;        // reply number is not last sent + 1
inline constexpr int kCodeSendFailed = 124;        // framed send failed
inline constexpr int kCodeSealFailed = 125;        // sealing, opening or echo check failed
inline constexpr int kCodeReceiveFailed = 126;     // framed receive failed

// The server's code that ends a session with a routine-specific outcome.
inline constexpr int kCodeServerOutcome = 71;

// Results of RunSession.
inline constexpr int kSessionAccepted = 0;         // code 0 after 111 (identify only) or 191
inline constexpr int kSessionOutcome71 = 1;        // the server ended with code 71
inline constexpr int kSessionFailed = 2;           // failure after the connection was attempted
inline constexpr int kSessionNotStarted = 3;       // failure before connecting
inline constexpr int kSessionNoSocket = 4;         // the socket could not be created

}  // namespace vxfer
