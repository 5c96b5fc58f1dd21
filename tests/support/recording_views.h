// The windows a run reports to, as plain records, so runs and the connection
// are tested without a window.
#pragma once

#include "core/run_views.h"
#include "nntp/news_connection.h"

#include <set>
#include <string>
#include <vector>

// Keeps only the latest caption; showCount counts every Show, so repeated showing is visible
// although shown is a single flag.
class RecordingLog : public RunLog {
public:
    void SetCaption(const std::string& text) override { caption = text; }
    void Clear() override { lines.clear(); }
    void Show() override {
        shown = true;
        ++showCount;
    }
    void Hide() override { shown = false; }
    void AppendLine(const std::string& line) override { lines.push_back(line); }

    std::string caption;
    std::vector<std::string> lines;
    bool shown = false;
    int showCount = 0;
};

// Keeps every caption, item and percent in call order, so tests can check the whole sequence.
class RecordingProgress : public ProgressView {
public:
    void SetCaption(const std::string& text) override { captions.push_back(text); }
    void SetItem(const std::string& text) override { items.push_back(text); }
    void SetPercent(int value) override { percents.push_back(value); }
    void Show() override {
        shown = true;
        ++showCount;
    }
    void Hide() override { shown = false; }

    std::vector<std::string> captions;
    std::vector<std::string> items;
    std::vector<int> percents;
    bool shown = false;
    int showCount = 0;
};

class RecordingRows : public GroupRowView {
public:
    // A set, so repeated changes to one row count once and indices come out in order.
    void GroupRowChanged(std::size_t index) override { changed.insert(index); }
    std::set<std::size_t> changed;
};

// What the connection reports: its status texts and its states.
class RecordingConnectionView : public ConnectionView {
public:
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
    // states and hosts grow together; the same index belongs to the same call.
    void ConnectionStateChanged(bool connected, const std::string& host) override {
        states.push_back(connected);
        hosts.push_back(host);
    }
    // An empty string when nothing was reported.
    std::string LastText() const { return texts.empty() ? std::string() : texts.back(); }

    std::vector<std::string> texts;
    std::vector<bool> states;
    std::vector<std::string> hosts;
};
