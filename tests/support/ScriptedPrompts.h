#pragma once
// A prompt handler for tests: each prompt must match the next expectation (kind and, when given,
// exact text and caption); it is recorded and answered as scripted. An unexpected prompt fails
// the test and is answered with the default button / Cancel. Installing is scoped: the previous
// handler comes back when the object is destroyed, and expectations left unanswered fail the test.

#include "Prompt.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class ScriptedPrompts final : public PromptHandler {
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    struct Expectation {
        PromptKind kind;
        std::optional<QString> text;    // exact text when set
        std::optional<QString> caption; // exact caption when set
        PromptAnswer answer;
        // Runs while the prompt is "shown" (e.g. to look at a window's state); optional.
        std::function<void(const PromptRequest&)> during;
    };

    // Message box with exact text, answered with `button`.
    ScriptedPrompts& Box(const QString& text, int button = IDOK);
    // Message box with exact text and caption.
    ScriptedPrompts& Box(const QString& text, const QString& caption, int button);
    // Message box whose text is not checked (look at Seen() afterwards); `during` runs while it
    // is shown.
    ScriptedPrompts& AnyBox(int button, std::function<void(const PromptRequest&)> during = {});
    // Error window with exact text (as built by ShowError).
    ScriptedPrompts& Error(const QString& text);
    // Error window whose text is not checked.
    ScriptedPrompts& AnyError();
    ScriptedPrompts& Plain(const QString& text);
    ScriptedPrompts& Input(const QString& prompt, const QString& answer, bool ok = true);
    ScriptedPrompts& OpenFile(const QString& fileName); // empty name: Cancel
    ScriptedPrompts& SaveFile(const QString& fileName); // empty name: Cancel
    ScriptedPrompts& Expect(Expectation e);

    // When set, prompts that match no expectation are answered by this instead of failing.
    void SetFallback(std::function<PromptAnswer(const PromptRequest&)> fallback);

    const std::vector<PromptRequest>& Seen() const { return m_seen; }
    int Pending() const { return static_cast<int>(m_expected.size()); }
    // Every text seen, in order (handy for messages whose order matters).
    QStringList Texts() const;

    PromptAnswer Ask(const PromptRequest& request) override;

private:
    PromptHandler* m_previous = nullptr;
    std::deque<Expectation> m_expected;
    std::vector<PromptRequest> m_seen;
    std::function<PromptAnswer(const PromptRequest&)> m_fallback;
};

// A readable description of a prompt for failure messages.
std::string Describe(const PromptRequest& r);
