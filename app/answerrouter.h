#pragma once

#include "translate/translatetypes.h"

#include <QString>

#include <map>
#include <optional>

// Matches the engine's answers to the requests that caused them. Each request is named with a
// new id and its context (where the answer goes, what it was about) is kept under that id until
// the final answer comes. Partial answers find the context without taking it; the final one
// takes it. A refusal is answered while the request is being submitted: the context is in
// place before the request goes out, so it is found then too.
template <typename Context>
class AnswerRouter
{
public:
    // Keeps the context of a request about to be sent; returns the id to send it with.
    pelorin::RequestId add(const Context &context)
    {
        const pelorin::RequestId id = pelorin::newRequestId();
        pending.emplace(id, context);
        return id;
    }

    // The context of a request still waiting for its final answer, or null.
    Context *find(pelorin::RequestId id)
    {
        const auto it = pending.find(id);
        return it == pending.end() ? nullptr : &it->second;
    }

    // A partial answer: the text is added to what the request has shown (Context::shown), and
    // its context returned; null for a request that is unknown or stopped (Context::stopped).
    Context *addPartial(pelorin::RequestId id, const QString &text)
    {
        Context *context = find(id);
        if (!context || context->stopped)
            return nullptr;
        context->shown += text;
        return context;
    }

    // The context of the request whose final answer has just arrived.
    std::optional<Context> take(pelorin::RequestId id)
    {
        const auto it = pending.find(id);
        if (it == pending.end())
            return std::nullopt;
        Context context = std::move(it->second);
        pending.erase(it);
        return context;
    }

    // Every request still waiting, oldest first: f(id, context).
    template <typename F>
    void forEach(F f)
    {
        for (auto &[id, context] : pending)
            f(id, context);
    }

private:
    std::map<pelorin::RequestId, Context> pending;
};
