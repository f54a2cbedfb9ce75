#pragma once
// The prompt handler of the program: real Qt dialogs with French texts.

#include "Prompt.h"

class QtPromptHandler final : public PromptHandler {
public:
    PromptAnswer Ask(const PromptRequest& request) override;
};

// Converts a filter written "Description|*.a;*.b|Other|*.c" into Qt's ";;" form.
QString ToQtFilter(const QString& filter);
