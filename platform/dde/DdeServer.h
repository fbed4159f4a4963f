#pragma once
// The conversation service: our stand-in for the DDE server components. One Unix domain
// stream socket per registered service name, in a directory private to the user; one
// connection is one conversation. Qt Core and Network only; every object lives on the thread
// of the event loop, and every signal is delivered directly, so a change handler runs inside
// the poke that caused it, before the link notifications and the acknowledgement.
// The wire protocol is described in docs/protocol.md.
//
// Lifetimes: the manager must outlive its topics and a topic its items (declare them after
// the manager). Destroying a topic ends its conversations without OnClose; destroying an item
// drops the links on it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDdeServerConv;
class TDdeServerItem;

// One per program, made before any window. Owns the listening socket of the service name.
// Should that socket file be removed, or another server take its path, the name is lost: it is
// taken again within a second, or, when the directory is unsafe or the other server still
// runs, tried again at a growing interval (up to 30 s) until it is ours again. Each failure
// is told through LastError (a name held by another server once), the recovery through
// NameRestored.
class TDdeMgr : public QObject {
  Q_OBJECT
 public:
  // Raises the soft descriptor limit to the hard one, then registers the file name of
  // ProgramFile up to its first full stop (nothing when that is empty). A registration failure
  // is reported by Error() and the LastError signal; the object stays usable.
  explicit TDdeMgr(const QString& ProgramFile, QObject* Parent = nullptr);
  // Withdraws the name and removes its socket file; open conversations end without OnClose.
  ~TDdeMgr() override;

  QString AppName() const;
  // Withdraws the previous name, then registers Name. false when Name cannot be registered
  // (a live server holds it, the directory is unsafe, ...); Error() says why, and no name is
  // registered or tried again then. Conversations already open go on either way.
  bool SetAppName(const QString& Name);
  // Why the last registration, or the last attempt to take a lost name back, failed; empty
  // while the name is registered.
  QString Error() const;
  // Whether AppName() is registered and listening; false while a lost name is being taken back.
  bool Registered() const;

  // Topics that are accepted but reach no item and fire no event (the windows' captions).
  void SetCaptionTopics(std::function<QStringList()> Captions);

  // Conversations open on any topic.
  int OpenConversations() const;
  // Connections, and conversations about to open, refused because 64 conversations were open
  // (or still finishing). Connections that have not opened a conversation are capped apart, at
  // 64: when one more comes, the oldest of them is closed to make room.
  int RefusedConnections() const;
  // Time a connection has to open its conversation, and a started frame to be finished
  // (5 s unless changed; tests shorten it).
  void SetHandshakeTimeout(int Ms);
  // How often the socket file is checked, the wait after the first failed attempt to take a
  // lost name back, and the longest wait between two attempts (1 s, 1 s and 30 s unless
  // changed; tests shorten them).
  void SetNameWatch(int CheckMs, int FirstRetryMs, int MaxRetryMs);

  // The private directory: $XDG_RUNTIME_DIR/tarvex, or /tmp/tarvex-UID.
  static QString SocketDirectory();
  // Full path of the socket of a service name (the name in lower case).
  static QString SocketPath(const QString& Service);

 signals:
  // A registration failed: SetAppName's, or an attempt to take a lost name back (Message as
  // Error() gives it).
  void LastError(const QString& Message);
  // A lost name is registered again after LastError told why it could not be at first.
  void NameRestored();

 private:
  friend class TDdeServerConv;
  friend class TDdeServerItem;
  struct Impl;
  std::unique_ptr<Impl> d;
};

// A topic. OnOpen fires once per confirmed conversation, OnClose once when it ends, however
// it ends (client disconnect, client death, server abort). OnExecuteMacro fires for every
// execute transaction of a conversation on the topic, with the command as the client sent it
// (empty when it sent none), before the transaction is acknowledged; with nothing connected
// the command is acknowledged and does nothing.
class TDdeServerConv : public QObject {
  Q_OBJECT
 public:
  TDdeServerConv(TDdeMgr& Mgr, const QString& Topic, QObject* Parent = nullptr);
  ~TDdeServerConv() override;
  QString Topic() const;
  // Items of this topic, in the order made.
  const QList<TDdeServerItem*>& Items() const { return items_; }

 signals:
  void OnOpen();
  void OnClose();
  void OnExecuteMacro(const QByteArray& Command);

 private:
  friend class TDdeMgr;
  friend class TDdeServerItem;
  QPointer<TDdeMgr> mgr_;
  QString topic_;
  QList<TDdeServerItem*> items_;
};

// An item of a topic; its value is a list of lines (bytes, any byte but CR, LF and NUL).
class TDdeServerItem : public QObject {
  Q_OBJECT
 public:
  TDdeServerItem(TDdeServerConv& Conv, const QString& Name, QObject* Parent = nullptr);
  ~TDdeServerItem() override;

  QString Name() const;
  TDdeServerConv& ServerConv() const { return conv_; }

  const QList<QByteArray>& Lines() const { return lines_; }
  // Replaces the lines without firing anything (initial values).
  void SetLines(QList<QByteArray> Lines);
  // The first line, or empty.
  QByteArray Text() const;
  // Lines := {Value} (a Value holding line breaks becomes its lines); OnChange; then every
  // advise link on the item is notified, even when the value did not change.
  void SetText(const QByteArray& Value);
  // The served form: every line followed by CR LF, then a zero byte.
  QByteArray Data() const;

 signals:
  void OnChange();

 private:
  friend class TDdeMgr;
  friend class TDdeServerConv;
  // A poke (the lines of Data up to its first NUL) or, with Lines, a set: then OnChange, then
  // the links.
  void Poked(const QByteArray& Data, QList<QByteArray>* Lines = nullptr);
  TDdeServerConv& conv_;
  bool conv_detached_ = false;  // the topic is gone
  QString name_;
  QList<QByteArray> lines_;
};
