#Drawing the store's render frames through a pool of sprite batches.
zq_module(NAME render_batch SOURCES render_batch.cpp TESTS
              render_batch_test.cpp DEPS graphics_media BENCH render_batch_bench.cpp)
