// A native benchmark's figures and goals as data, beside the lines it prints for people: one file
// bench/out/<name>.json per benchmark, in the shape bench/results.mjs writes for the node ones
// (each figure's value, its reference's, their ratio, the goal and whether it was met).
#pragma once

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef KELBO_BENCH_OUT
#define KELBO_BENCH_OUT "bench/out"
#endif

namespace bench {

struct Goal {
    std::string op; // ">=", "<=", ">" or "<"
    double target = 0;
    bool on_ratio = false; // the ratio to the reference, else the value itself
};

class Results {
  public:
    explicit Results(std::string name) : name_(std::move(name)) {
        if (std::ifstream la("/proc/loadavg"); la)
            la >> load_;
        std::time_t now = std::time(nullptr);
        char at[32];
        std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        started_ = at;
    }

    /// Adds a figure; answers whether its goal is met (true without one).
    bool add(const std::string& figure, double value, const std::string& unit,
             std::optional<std::pair<std::string, double>> reference = std::nullopt,
             std::optional<Goal> goal = std::nullopt,
             std::optional<std::pair<double, double>> spread = std::nullopt) {
        Figure f{figure, value, unit, std::move(reference), std::move(goal), spread, {}, {}};
        if (f.reference && f.reference->second != 0)
            f.ratio = value / f.reference->second;
        if (f.goal) {
            std::optional<double> measured = f.goal->on_ratio ? f.ratio : std::optional(value);
            f.met = measured && std::isfinite(*measured) &&
                    holds(f.goal->op, *measured, f.goal->target);
        }
        figures_.push_back(f);
        return f.met.value_or(true);
    }

    /// Writes bench/out/<name>.json; answers false when it could not.
    bool write() const {
        std::error_code ec;
        std::filesystem::create_directories(KELBO_BENCH_OUT, ec);
        std::ofstream out(std::filesystem::path(KELBO_BENCH_OUT) / (name_ + ".json"));
        int missed = 0;
        for (const auto& f : figures_)
            missed += f.met == false;
        out << "{\n  \"benchmark\": " << text(name_) << ",\n  \"startedAt\": " << text(started_)
            << ",\n  \"loadAverage\": " << number(load_)
            << ",\n  \"cores\": " << std::thread::hardware_concurrency()
            << ",\n  \"missed\": " << missed << ",\n  \"figures\": [";
        for (size_t i = 0; i < figures_.size(); ++i) {
            const Figure& f = figures_[i];
            out << (i ? ",\n" : "\n") << "    {\"figure\": " << text(f.figure)
                << ", \"value\": " << number(f.value) << ", \"unit\": " << text(f.unit)
                << ", \"reference\": " << (f.reference ? text(f.reference->first) : "null")
                << ", \"referenceValue\": " << (f.reference ? number(f.reference->second) : "null")
                << ", \"ratio\": " << (f.ratio ? number(*f.ratio) : "null") << ", \"goal\": "
                << (f.goal ? text(std::string(f.goal->on_ratio ? "ratio " : "value ") + f.goal->op +
                                  " " + number(f.goal->target))
                           : "null")
                << ", \"met\": " << (f.met ? (*f.met ? "true" : "false") : "null")
                << ", \"spread\": "
                << (f.spread ? "[" + number(f.spread->first) + ", " + number(f.spread->second) + "]"
                             : "null")
                << "}";
        }
        out << "\n  ]\n}\n";
        return static_cast<bool>(out);
    }

  private:
    struct Figure {
        std::string figure;
        double value;
        std::string unit;
        std::optional<std::pair<std::string, double>> reference;
        std::optional<Goal> goal;
        std::optional<std::pair<double, double>> spread;
        std::optional<double> ratio;
        std::optional<bool> met;
    };

    static bool holds(const std::string& op, double a, double b) {
        if (op == ">=")
            return a >= b;
        if (op == ">")
            return a > b;
        if (op == "<")
            return a < b;
        return a <= b;
    }

    static std::string number(double v) {
        if (!std::isfinite(v))
            return "null";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        return buf;
    }

    static std::string text(const std::string& s) {
        std::string out = "\"";
        for (unsigned char c : s) {
            if (c == '"' || c == '\\')
                out += '\\', out += static_cast<char>(c);
            else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else
                out += static_cast<char>(c);
        }
        return out + "\"";
    }

    std::string name_;
    std::string started_;
    double load_ = 0;
    std::vector<Figure> figures_;
};

} // namespace bench
