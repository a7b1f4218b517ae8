/*
 * Turns one payload into at most one signal: the text is parsed, /header/type picks the event or
 * the intent branch, and that branch checks its own fields under /content before it emits. A
 * message that fails a check returns before the emit, so no signal carries a half-read value. The
 * other way, a prompt id is built into a command document, written out as JSON and handed to the
 * sendReply of the subclass. No state is kept between messages.
 */
#include "jsonmessagehandler.h"

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <iostream>

namespace {

void complain(const char* text) { std::cerr << text << std::endl; }

} // namespace

JsonMessageHandler::JsonMessageHandler(QObject* parent)
    : QObject(parent)
{
}

JsonMessageHandler::~JsonMessageHandler() = default;

void JsonMessageHandler::handleJsonMessage(const std::string& payload)
{
    // The dialog manager's texts end at a NUL when one is sent along.
    std::string text(payload.c_str());
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    // An empty document is a parse error as well, so an empty payload, or one that starts with a
    // NUL, ends here.
    if (doc.HasParseError()) {
        complain("Invalid JSON message received");
        return;
    }
    // Get gives null when a step of the path does not exist, so one test covers a missing header,
    // a missing type and a root that is no object, such as [].
    const rapidjson::Value* type = rapidjson::Pointer("/header/type").Get(doc);
    if (!type || !type->IsString()) {
        complain("Unknown or invalid event type received");
        return;
    }
    const std::string kind = type->GetString();
    if (kind == "event") {
        const rapidjson::Value* name = rapidjson::Pointer("/content/name").Get(doc);
        if (!name || !name->IsString() || std::strcmp(name->GetString(), "listening") != 0)
            return; // other events are of no concern to the pages
        const rapidjson::Value* value = rapidjson::Pointer("/content/value").Get(doc);
        // Strict on the JSON type: 1 or "true" is refused, not converted.
        if (!value || !value->IsBool()) {
            complain("Invalid microphone_state event value type");
            return;
        }
        emit listeningStateUpdate(value->GetBool());
    } else if (kind == "intent") {
        const rapidjson::Value* intent = rapidjson::Pointer("/content/intent").Get(doc);
        if (!intent || !intent->IsString()) {
            complain("Invalid intent name received");
            return;
        }
        if (std::strcmp(intent->GetString(), "dictation") != 0) {
            complain("Unexpected intent received");
            return;
        }
        const rapidjson::Value* orthography = rapidjson::Pointer("/content/orthography").Get(doc);
        if (!orthography || !orthography->IsString()) {
            complain("Invalid intent result orthography");
            return;
        }
        // The QString holds its own copy, so a receiver may read it after doc has gone.
        emit dictationIntentUpdate(QString::fromUtf8(orthography->GetString()));
    } else {
        std::cout << "Unhandled event" << std::endl;
    }
}

void JsonMessageHandler::handleJsonMessage(const QString& payload)
{
    // The std::string argument picks the other overload; passing the QString on would recurse.
    handleJsonMessage(payload.toStdString());
}

std::string JsonMessageHandler::playCommand(const QString& promptId)
{
    rapidjson::Document doc;
    const QByteArray id = promptId.toUtf8();
    // The source names the demonstration, whatever client id the link uses.
    rapidjson::Pointer("/header/source").Set(doc, "tevctl_ind_demo");
    rapidjson::Pointer("/header/type").Set(doc, "command");
    rapidjson::Pointer("/header/version").Set(doc, "1.6.0");
    rapidjson::Pointer("/content/name").Set(doc, "play");
    // Set creates what is missing on the way; the index 0 makes values an array, so the id p1
    // gives "values":["p1"]. The allocator argument copies the bytes into doc.
    rapidjson::Pointer("/content/values/0")
        .Set(doc,
            rapidjson::Value(
                id.constData(), static_cast<rapidjson::SizeType>(id.size()), doc.GetAllocator()));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void JsonMessageHandler::play_prompt(const QString& prompt_id)
{
    sendReply(QString::fromStdString(playCommand(prompt_id)));
}
