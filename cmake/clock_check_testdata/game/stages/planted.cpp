// Six bare comparisons the check refuses, and forms it lets be.
void planted(Store& store, Entity* self, double start, double length) {
    while (store.tick_ts - start < length) co_await next_tick();
    if (now(store) - self->modifier->ts >= self->modifier->duration.value_or(0)) return;
    if (store.tick_ts - field(*self, "ts", 0) > 0.5) return;
    // The clock difference stands on the right-hand side here.
    if (length < store.tick_ts - start) return;
    while (store.tick_ts < start + length) co_await next_tick();
    // Compares a stored moment with the clock, without any subtraction.
    if (self->ready_at <= store.tick_ts) return;
    if (time_reached(store.tick_ts, start + length)) return;
    while (!time_reached(store.tick_ts - self->modifier->ts, length)) co_await next_tick();
    if (time_passed(store.tick_ts - field(*self, "ts", 0), 0.5) && self->ok) return;
    // Subtracts clock times but compares nothing.
    const double left = length - (store.tick_ts - start);
    // These angle brackets enclose a template argument and are no comparison.
    std::vector<double> spans{store.tick_ts - start};
}
