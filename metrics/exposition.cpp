/*
 * Renders the counters and the process's own figures as one page of Prometheus text.
 * MetricsHandler::Serve calls Exposition, which has a short-lived Collector turn a single Snapshot
 * into metric families and passes them to the library's serializer. Label values come from the
 * tables in metrics/messages.h, looked up with the same index as the count, so the two orders must
 * agree. Nothing is cached between scrapes.
 */
#include "metrics/exposition.h"

#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include "metrics/messages.h"
#include "metrics/process.h"

namespace orv::metrics {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// The family starts without metrics. Its type decides which value field the serializer reads, so
// metrics added later must fill that one.
MetricFamily Family(const messages::FamilyText& text, MetricType type) {
  MetricFamily family;
  family.name = text.name;
  family.help = text.help;
  family.type = type;
  return family;
}

// Copies both texts, so a view of a temporary string, such as the status number in Requests, may
// be passed.
ClientMetric::Label Label(std::string_view name, std::string_view value) {
  return ClientMetric::Label{std::string(name), std::string(value)};
}

void AddCounter(MetricFamily& family, std::vector<ClientMetric::Label> labels, double value) {
  ClientMetric& metric = family.metric.emplace_back();
  metric.label = std::move(labels);
  metric.counter.value = value;
}

void AddGauge(MetricFamily& family, std::vector<ClientMetric::Label> labels, double value) {
  ClientMetric& metric = family.metric.emplace_back();
  metric.label = std::move(labels);
  metric.gauge.value = value;
}

// Builds a family of one unlabelled metric. Every type but Counter takes the gauge path, so this
// does not serve for histograms.
MetricFamily Single(const messages::FamilyText& text, MetricType type, double value) {
  MetricFamily family = Family(text, type);
  if (type == MetricType::Counter) {
    AddCounter(family, {}, value);
  } else {
    AddGauge(family, {}, value);
  }
  return family;
}

// Collects the counters' families at each scrape. Series that never counted
// are left out, except those of a fixed set (the gauges, the limits, the
// caches, the histograms), which are always there from zero.
class Collector final : public prometheus::Collectable {
 public:
  explicit Collector(const Counters& counters) : counters_(counters) {}

  // The counter families all come from one snapshot, so the shards are summed once per scrape. The
  // order of the push_back calls is the order of the families in the output.
  std::vector<MetricFamily> Collect() const override {
    const std::unique_ptr<Snapshot> snapshot = counters_.Read();
    std::vector<MetricFamily> families;
    families.push_back(Requests(*snapshot));
    families.push_back(Single(messages::kHttpConnections, MetricType::Gauge,
                              static_cast<double>(snapshot->http_connections)));
    families.push_back(
        PerSubprotocol(messages::kWebSocketConnections, snapshot->websocket_connections));
    families.push_back(
        PerSubprotocol(messages::kWebSocketOperations, snapshot->websocket_operations));
    MetricFamily limits = Family(messages::kLimits, MetricType::Counter);
    for (std::size_t kind = 0; kind < support::kLimitKinds; ++kind) {
      AddCounter(limits, {Label(messages::kKindLabel, messages::kLimitKinds[kind])},
                 static_cast<double>(snapshot->limits[kind]));
    }
    families.push_back(std::move(limits));
    // Must follow the order of support::CacheEvent. A new event needs an entry here too, since a
    // slot left out would hold a null pointer, which the loop below dereferences.
    const messages::FamilyText* cache_texts[support::kCacheEvents] = {
        &messages::kCacheHits, &messages::kCacheMisses, &messages::kCacheEvictions};
    for (std::size_t event = 0; event < support::kCacheEvents; ++event) {
      // The snapshot is indexed by cache first, but the output is grouped by event: each event
      // becomes a family with one metric per cache.
      MetricFamily family = Family(*cache_texts[event], MetricType::Counter);
      for (std::size_t cache = 0; cache < support::kCacheKinds; ++cache) {
        AddCounter(family, {Label(messages::kCacheLabel, messages::kCaches[cache])},
                   static_cast<double>(snapshot->caches[cache][event]));
      }
      families.push_back(std::move(family));
    }
    for (std::size_t phase = 0; phase < support::kOperationPhases; ++phase) {
      families.push_back(Phase(*snapshot, phase));
    }
    families.push_back(Operations(*snapshot));
    AddProcess(families);
    return families;
  }

 private:
  static MetricFamily Requests(const Snapshot& snapshot) {
    MetricFamily family = Family(messages::kRequests, MetricType::Counter);
    for (std::size_t transport = 0; transport < support::kRequestTransports; ++transport) {
      for (std::size_t status = 0; status < kStatuses; ++status) {
        const std::uint64_t count = snapshot.requests[transport][status];
        // Skipping zeros keeps a transport from always emitting 500 series. The label reverses
        // StatusIndex: slot 100 is written as status 200.
        if (count == 0) continue;
        AddCounter(family,
                   {Label(messages::kTransportLabel, messages::kTransports[transport]),
                    Label(messages::kStatusLabel,
                          std::to_string(static_cast<int>(status) + kFirstStatus))},
                   static_cast<double>(count));
      }
    }
    return family;
  }

  // Zero values are written too, so a subprotocol's series stays in place when its gauge falls
  // back to zero.
  static MetricFamily PerSubprotocol(
      const messages::FamilyText& text,
      const std::array<std::int64_t, support::kWebSocketProtocols>& values) {
    MetricFamily family = Family(text, MetricType::Gauge);
    for (std::size_t protocol = 0; protocol < support::kWebSocketProtocols; ++protocol) {
      AddGauge(family, {Label(messages::kSubprotocolLabel, messages::kSubprotocols[protocol])},
               static_cast<double>(values[protocol]));
    }
    return family;
  }

  // The snapshot counts a duration in one bucket only, while the format wants each bucket to
  // include the smaller ones: counts of 3, 2 and 0 become 3, 5 and 5.
  static MetricFamily Phase(const Snapshot& snapshot, std::size_t phase) {
    MetricFamily family = Family(messages::kPhaseDurations[phase], MetricType::Histogram);
    const Snapshot::Histogram& counted = snapshot.phases[phase];
    ClientMetric& metric = family.metric.emplace_back();
    std::uint64_t cumulative = 0;
    for (std::size_t bucket = 0; bucket < kDurationBuckets; ++bucket) {
      cumulative += counted.buckets[bucket];
      // The last bucket is +Inf, which the serializer writes for infinity.
      const double bound = bucket < kDurationBounds.size()
                               ? kDurationBounds[bucket]
                               : std::numeric_limits<double>::infinity();
      metric.histogram.bucket.push_back(ClientMetric::Bucket{cumulative, bound});
    }
    // Taken from the running total rather than a counter of its own, so it always equals the +Inf
    // bucket.
    metric.histogram.sample_count = cumulative;
    // Nanoseconds to seconds, the unit of the bounds: 2,500,000 becomes 0.0025.
    metric.histogram.sample_sum = static_cast<double>(counted.sum_nanoseconds) / 1e9;
    return family;
  }

  static MetricFamily Operations(const Snapshot& snapshot) {
    MetricFamily family = Family(messages::kOperations, MetricType::Counter);
    for (std::size_t type = 0; type < support::kOperationTypes; ++type) {
      for (std::size_t outcome = 0; outcome < support::kOperationOutcomes; ++outcome) {
        const std::uint64_t count = snapshot.operations[type][outcome];
        if (count == 0) continue;
        // Several outcomes share the text request_error and differ only in their code, so both
        // labels are needed to keep their series apart.
        const messages::OutcomeText& text = messages::kOutcomes[outcome];
        AddCounter(
            family,
            {Label(messages::kTypeLabel, messages::kTypes[type]),
             Label(messages::kOutcomeLabel, text.outcome), Label(messages::kCodeLabel, text.code)},
            static_cast<double>(count));
      }
    }
    return family;
  }

  static void AddProcess(std::vector<MetricFamily>& families) {
    const std::optional<ProcessStats> process = ReadProcessStats();
    // Without process figures the six families are left out rather than reported as zero, and the
    // scrape still carries the counters.
    if (!process) return;
    families.push_back(Single(messages::kCpuSeconds, MetricType::Counter, process->cpu_seconds));
    families.push_back(Single(messages::kResidentMemory, MetricType::Gauge,
                              static_cast<double>(process->resident_bytes)));
    families.push_back(Single(messages::kVirtualMemory, MetricType::Gauge,
                              static_cast<double>(process->virtual_bytes)));
    families.push_back(
        Single(messages::kStartTime, MetricType::Gauge, process->start_time_seconds));
    families.push_back(
        Single(messages::kOpenFds, MetricType::Gauge, static_cast<double>(process->open_fds)));
    families.push_back(
        Single(messages::kMaxFds, MetricType::Gauge, static_cast<double>(process->max_fds)));
  }

  const Counters& counters_;
};

}  // namespace

// The collector is called directly, without a registry, and dies at the end of the expression, so
// its reference to `counters` need not outlast this call.
std::string Exposition(const Counters& counters) {
  return prometheus::TextSerializer().Serialize(Collector(counters).Collect());
}

// The request is not looked at, so its method and path do not change the reply.
server::ExchangePtr MetricsHandler::Serve(const server::Request&,
                                          server::Response& response) const {
  response.SetHeader("Content-Type", messages::kContentType);
  response.Body() = Exposition(counters_);
  return nullptr;
}

}  // namespace orv::metrics
