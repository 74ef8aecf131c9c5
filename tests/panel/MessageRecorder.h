#pragma once

#include <QStringList>

#include "platform/MessageBox.h"

namespace orvane {

// Records the texts of message boxes, and the detail under each, instead of
// showing them, for as long as it lives.
class MessageRecorder {
  public:
    MessageRecorder()
        : m_previous(
              SetMessageBoxHandler([this](const std::string& text, const std::string& detail) {
                  m_texts << QString::fromStdString(text);
                  m_details << QString::fromStdString(detail);
              })) {}
    ~MessageRecorder() { SetMessageBoxHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QStringList& Texts() const { return m_texts; }
    // One per text, empty where a message has no detail.
    const QStringList& Details() const { return m_details; }

  private:
    QStringList m_texts;
    QStringList m_details;
    MessageBoxHandler m_previous;
};

}  // namespace orvane
