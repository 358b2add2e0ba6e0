local t = os.clock()
local a = {}
for k = 0, 999 do a[k] = 0 end
local i = 0
while i < 5000000 do
  a[i * 7 % 1000] = (a[i * 7 % 1000] + i) & 65535
  i = i + 1
end
print(os.clock() - t, a[999])
