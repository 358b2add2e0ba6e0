local t = os.clock()
local a, b = "Velkan Script Engine", "VELKAN SCRIPT ENGINE"
local n, i = 0, 0
local lower = string.lower
while i < 1000000 do
  if lower(a) == lower(b) then n = n + 1 end
  i = i + 1
end
print(os.clock() - t, n)
