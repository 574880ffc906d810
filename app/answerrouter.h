#pragma once

#include <optional>

// Matches the engine's answers to the requests that caused them. The engine has no request ids:
// a refusal is answered while the request is being submitted, an accepted request later, and at
// most one accepted request is outstanding. So the context of the request being submitted goes
// with an answer that arrives during submission, and the context of the accepted one with the
// next answer after that.
template <typename Context>
class AnswerRouter
{
public:
    template <typename Submit>
    void submit(const Context &context, Submit submitRequest)
    {
        submitting = context;
        answeredAtOnce = false;
        submitRequest();
        if (!answeredAtOnce)
            pending = context;
        submitting.reset();
    }

    // The context of the answer that has just arrived.
    std::optional<Context> take()
    {
        if (submitting) {
            answeredAtOnce = true;
            return submitting;
        }
        std::optional<Context> context = pending;
        pending.reset();
        return context;
    }

private:
    std::optional<Context> submitting;
    std::optional<Context> pending;
    bool answeredAtOnce = false;
};
