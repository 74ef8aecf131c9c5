#pragma once

#include <QStringList>

#include "platform/MessageBox.h"

namespace orvane {

// Records the texts of message boxes instead of showing them, for as long as
// it lives.
class MessageRecorder {
  public:
    MessageRecorder()
        : m_previous(SetMessageBoxHandler(
              [this](const std::string& text) { m_texts << QString::fromStdString(text); })) {}
    ~MessageRecorder() { SetMessageBoxHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QStringList& Texts() const { return m_texts; }

  private:
    QStringList m_texts;
    MessageBoxHandler m_previous;
};

}  // namespace orvane
