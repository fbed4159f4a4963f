#pragma once
// The conversation service: our stand-in for the DDE server components. One Unix domain
// stream socket per registered service name, in a directory private to the user; one
// connection is one conversation. Qt Core and Network only; every object lives on the thread
// of the event loop, and every signal is delivered directly, so a change handler runs inside
// the poke that caused it, before the link notifications and the acknowledgement.
// The wire protocol is described in docs/protocol.md.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDdeServerConv;
class TDdeServerItem;

// One per program, made before any window. Owns the listening socket of the service name.
class TDdeMgr : public QObject {
  Q_OBJECT
 public:
  // Registers the file name of ProgramFile up to its first full stop. A registration failure
  // is reported by Error() and the LastError signal; the object stays usable.
  explicit TDdeMgr(const QString& ProgramFile, QObject* Parent = nullptr);
  // Withdraws the name and removes its socket file.
  ~TDdeMgr() override;

  QString AppName() const;
  // Withdraws the previous name, then registers Name. false when Name cannot be registered
  // (a live server holds it, the directory is unsafe, ...); Error() says why.
  bool SetAppName(const QString& Name);
  QString Error() const;

  // Topics that are accepted but reach no item and fire no event (the windows' captions).
  void SetCaptionTopics(std::function<QStringList()> Captions);

  // Conversations open on any topic.
  int OpenConversations() const;

  // The private directory: $XDG_RUNTIME_DIR/tarvex, or /tmp/tarvex-UID.
  static QString SocketDirectory();
  // Full path of the socket of a service name (the name in lower case).
  static QString SocketPath(const QString& Service);

 signals:
  void LastError(const QString& Message);

 private:
  friend class TDdeServerConv;
  friend class TDdeServerItem;
  struct Impl;
  std::unique_ptr<Impl> d;
};

// A topic. OnOpen fires once per confirmed conversation, OnClose once when it ends, however
// it ends.
class TDdeServerConv : public QObject {
  Q_OBJECT
 public:
  TDdeServerConv(TDdeMgr& Mgr, const QString& Topic, QObject* Parent = nullptr);
  ~TDdeServerConv() override;
  QString Topic() const;

 signals:
  void OnOpen();
  void OnClose();

 private:
  TDdeMgr& mgr_;
  QString topic_;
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
  // Lines := {Value}; OnChange; then every advise link on the item is notified, even when the
  // value did not change.
  void SetText(const QByteArray& Value);
  // The served form: every line followed by CR LF, then a zero byte.
  QByteArray Data() const;

 signals:
  void OnChange();

 private:
  friend class TDdeMgr;
  TDdeServerConv& conv_;
  QString name_;
  QList<QByteArray> lines_;
};
